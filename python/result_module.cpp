// The module's FitResult: a fit's values, errors, statistics, curves, sites and report.
#include <pybind11/stl.h>

#include <cmath>
#include <ctime>

#include "display/fit_report.h"
#include "job/number_text.h"
#include "python/bindings.h"
#include "python/model_report.h"
#include "python/module_common.h"
#include "python/pickling.h"
#include "python/result.h"

namespace py = pybind11;

namespace qfv::python {

namespace {


std::string reportNow(const FitResultObject& r, py::handle when) {
  int y, mo, d, h, mi, s;
  if (when.is_none()) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    y = t.tm_year + 1900, mo = t.tm_mon + 1, d = t.tm_mday, h = t.tm_hour, mi = t.tm_min, s = t.tm_sec;
  } else {
    y = when.attr("year").cast<int>(), mo = when.attr("month").cast<int>(), d = when.attr("day").cast<int>();
    h = when.attr("hour").cast<int>(), mi = when.attr("minute").cast<int>(), s = when.attr("second").cast<int>();
  }
  if (r.siteModel) {
    ModelReportRequest request;
    request.outcome = &r.output.outcome;
    request.names = r.names;
    request.modelTitle = r.modelTitle;
    request.method = r.method;
    request.spectrumName = r.output.spectrumName;
    request.date = reportDate(y, mo, d);
    request.time = reportTime(h, mi, s);
    return siteModelReport(request);
  }
  const std::string text = reportOf(r.output, reportDate(y, mo, d), reportTime(h, mi, s));
  std::string lf;
  for (char c : text)
    if (c != '\r') lf += c;
  return lf;
}

}  // namespace

void bindFitResult(py::module_& m) {
  py::class_<FitResultObject>(m, "FitResult", "What a fit gives: values, errors, statistics, curves and site areas.")
      .def(py::pickle(&resultState, &resultFromState))
      .def_readonly("names", &FitResultObject::names,
                             "The names of values, in order.")
      .def_property_readonly("status", [](const FitResultObject& r) { return statusName(r.output.outcome.status); },
                             "\"converged\", \"not converged\" or \"error\" (only in a series: the fit could not start).")
      .def_property_readonly("converged",
                             [](const FitResultObject& r) { return r.output.outcome.status == batch::FitStatus::kConverged; },
                             "True when the fit converged.")
      .def_property_readonly("why", [](const FitResultObject& r) { return r.output.outcome.message; },
                             "Why the fit did not converge or could not start; empty otherwise.")
      .def_property_readonly("warning", [](const FitResultObject& r) { return r.output.outcome.warning; },
                             "A dialog's warning that did not stop the fit (a centre outside the spectrum); empty otherwise.")
      .def_property_readonly("iterations", [](const FitResultObject& r) { return r.output.outcome.iterations; },
                             "The number of iterations.")
      .def_property_readonly("chi_square", [](const FitResultObject& r) { return r.output.outcome.chiSquare; },
                             "The chi-square over the fitted channels.")
      .def_property_readonly("reduced_chi_square",
                             [](const FitResultObject& r) { return double{r.output.outcome.reducedChiSquare}; },
                             "The chi-square a degree of freedom.")
      .def_property_readonly("misfit", [](const FitResultObject& r) { return r.output.outcome.misfit; },
                             "The misfit (the share of the chi-square above its expectation), with misfit_error.")
      .def_property_readonly("misfit_error", [](const FitResultObject& r) { return r.output.outcome.misfitError; },
                             "The misfit's standard error.")
      .def_property_readonly("aic", [](const FitResultObject& r) { return r.output.outcome.statistics.aic; },
                             "chi-square + 2k, k the fitted values (chi-square as -2 ln L)")
      .def_property_readonly("aicc", [](const FitResultObject& r) { return r.output.outcome.statistics.aicc; },
                             "the AIC + 2k(k + 1)/(n - k - 1), n the weighted channels")
      .def_property_readonly("bic", [](const FitResultObject& r) { return r.output.outcome.statistics.bic; },
                             "chi-square + k ln n")
      .def_property_readonly("chi_square_probability",
                             [](const FitResultObject& r) { return r.output.outcome.statistics.chiSquareProbability; },
                             "the probability of a chi-square at least this large for the degrees of freedom")
      .def_property_readonly("runs_probability",
                             [](const FitResultObject& r) {
                               return r.output.outcome.details.method.empty() ? std::nan("")
                                                                              : r.output.outcome.statistics.runsProbability;
                             },
                             "a site model's runs test of its residuals' signs (two-sided p); NaN for a T-matrix fit")
      .def_property_readonly("bootstrap",
                             [](const FitResultObject& r) -> py::object {
                               const batch::SpectrumOutcome& o = r.output.outcome;
                               if (o.bootstrapMethod.empty()) return py::none();
                               py::list values;
                               for (const sites::Spread& x : o.bootstrap)
                                 values.append(py::dict(py::arg("name") = x.name, py::arg("scatter") = x.scatter,
                                                        py::arg("p16") = x.low, py::arg("p84") = x.high));
                               return py::dict(py::arg("method") = o.bootstrapMethod, py::arg("copies") = o.bootstrapCopies,
                                               py::arg("failed") = o.bootstrapFailed, py::arg("values") = values);
                             },
                             "A site model's bootstrap (fit(errors=\"bootstrap:N\")): method, copies refitted, failed "
                             "copies, and per value its scatter and 16 and 84 % points in the value's unit; None "
                             "without one.")
      .def_property_readonly("likelihood_profile",
                             [](const FitResultObject& r) -> py::object {
                               const sites::ProfileOutcome* p = r.output.outcome.likelihoodProfile.get();
                               if (!p) return py::none();
                               py::array_t<double> points({static_cast<py::ssize_t>(p->points.size()), py::ssize_t{2}});
                               auto w = points.mutable_unchecked<2>();
                               for (size_t k = 0; k < p->points.size(); ++k) {
                                 w(static_cast<py::ssize_t>(k), 0) = p->points[k].value;
                                 w(static_cast<py::ssize_t>(k), 1) = p->points[k].chiSquare;
                               }
                               return py::dict(py::arg("name") = p->name, py::arg("best") = p->best, py::arg("low") = p->low,
                                               py::arg("high") = p->high, py::arg("low_at_bound") = p->lowAtBound,
                                               py::arg("high_at_bound") = p->highAtBound,
                                               py::arg("threshold") = p->threshold, py::arg("points") = points,
                                               py::arg("message") = p->message);
                             },
                             "A site model's likelihood profile (fit(likelihood_profile=NAME)): the value's best, low and "
                             "high ends of its 68 % interval, whether an end is a bound, the chi-square rise that ends "
                             "it, and the points [value, chi-square]; None without one.")
      .def_property_readonly("fit_warnings", [](const FitResultObject& r) { return r.output.outcome.fitWarnings; },
                             "a site model's warnings: values on a bound or undetermined, an improbable chi-square, "
                             "a negative area")
      .def_property_readonly("at_bound",
                             [](const FitResultObject& r) {
                               const auto& o = r.output.outcome;
                               py::array_t<bool> a(static_cast<py::ssize_t>(o.values.size()));
                               for (size_t k = 0; k < o.values.size(); ++k) a.mutable_data()[k] = k < o.atBound.size() && o.atBound[k];
                               return a;
                             },
                             "a site model's values that ended on their min or max")
      .def_property_readonly("values", [](const FitResultObject& r) { return doublesOf(r.output.outcome.values); },
                             "The fitted values in the model's units (counts, mm/s, tesla), in the order of names.")
      .def_property_readonly("errors", [](const FitResultObject& r) { return doublesOf(r.output.outcome.errors); },
                             "NaN for a fixed parameter and for a free one whose error the fit cannot give")
      .def_property_readonly("fixed",
                             [](const FitResultObject& r) {
                               const auto& f = r.output.outcome.fixed;
                               py::array_t<bool> a(static_cast<py::ssize_t>(f.size()));
                               for (size_t k = 0; k < f.size(); ++k) a.mutable_data()[k] = f[k];
                               return a;
                             },
                             "True for each value held fixed.")
      .def_property_readonly("free",
                             [](const FitResultObject& r) {
                               std::vector<int64_t> f;
                               for (int k : r.output.outcome.details.freeFull) f.push_back(k - 1);
                               return arrayOf(f);
                             },
                             "positions in values of the free parameters, in the order of the covariance")
      .def_property_readonly("covariance",
                             [](const FitResultObject& r) {
                               const auto& d = r.output.outcome.details;
                               const auto n = static_cast<py::ssize_t>(d.freeFull.size());
                               py::array_t<double> a({n, n});
                               std::copy(d.covariance.begin(), d.covariance.end(), a.mutable_data());
                               return a;
                             },
                             "The covariance of the free values (those at free, in that order), in their units squared.")
      .def_property_readonly("degrees_of_freedom",
                             [](const FitResultObject& r) { return r.output.outcome.details.degreesOfFreedom; },
                             "The fitted channels less the free values.")
      .def_property_readonly("fit_bounds",
                             [](const FitResultObject& r) -> py::object {
                               const auto b = fitBoundsOfResult(r);
                               if (!b) return py::none();
                               return py::make_tuple(b->first, b->second);
                             },
                             "The first and last channel fitted (from 1).")
      .def_property_readonly("sites",
                             [](const FitResultObject& r) {
                               py::list sites;
                               for (const SiteArea& s : r.output.outcome.details.sites)
                                 sites.append(py::dict(py::arg("name") = s.name,
                                                       py::arg("area") = s.area, py::arg("area_error") = s.areaError,
                                                       py::arg("fraction") = s.fraction,
                                                       py::arg("fraction_error") = s.fractionError,
                                                       py::arg("label") = s.label.empty() ? s.name : s.label));
                               return sites;
                             },
                             "Each site's name, area (area_unit) and fraction of all sites' area, with their standard errors.")
      .def_property_readonly("area_unit", [](const FitResultObject& r) { return r.output.outcome.details.areaUnit; },
                             "The unit of the site areas: counts*mm/s when calibrated, counts*channels otherwise.")
      .def_property_readonly("curve",
                             [](const FitResultObject& r) -> py::object {
                               const auto c = curvesOfResult(r);
                               if (!c) return py::none();
                               return doublesOf(c->model);
                             },
                             "The fitted model at every channel, counts (None when no curves were kept).")
      .def_property_readonly("background",
                             [](const FitResultObject& r) -> py::object {
                               const auto c = curvesOfResult(r);
                               if (!c) return py::none();
                               return doublesOf(c->background);
                             },
                             "The model's background (base line) at every channel, counts.")
      .def_property_readonly("site_curves",
                             [](const FitResultObject& r) -> py::object {
                               const auto c = curvesOfResult(r);
                               if (!c) return py::none();
                               py::dict d;
                               for (size_t k = 0; k < c->sites.size() && k < r.siteNames.size(); ++k)
                                 d[py::str(r.siteNames[k])] = doublesOf(c->sites[k]);
                               return d;
                             },
                             "Each site's name and its lines on the background at every channel, counts.")
      .def_property_readonly("counts",
                             [](const FitResultObject& r) -> py::object {
                               if (r.output.counts.empty()) return py::none();
                               return doublesOf(r.output.counts);
                             },
                             "The spectrum as fitted (after its fold) at every channel, counts.")
      .def_property_readonly("sigma",
                             [](const FitResultObject& r) -> py::object {
                               if (r.output.sigma.empty()) return py::none();
                               return doublesOf(r.output.sigma);
                             },
                             "The standard error of each channel's counts as the fit weighs it (0: not weighed).")
      .def_property_readonly("spectrum_name", [](const FitResultObject& r) { return r.output.spectrumName; },
                             "The file name of the spectrum fitted.")
      .def_property_readonly("metadata",
                             [](const FitResultObject& r) {
                               py::dict d;
                               for (const auto& [name, value] : r.metadata) d[py::str(name)] = value;
                               return d;
                             },
                             "The spectrum's metadata (fit(metadata=..., metadata_from_name=...)): name to value as "
                             "written (text; a temperature in the unit its source gives); empty without any.")
      .def_property_readonly("distributions",
                             [](const FitResultObject& r) {
                               py::list list;
                               for (const batch::DistributionDetails& d : r.output.outcome.details.distributions)
                                 list.append(py::dict(
                                     py::arg("site") = d.site, py::arg("variable") = d.variable,
                                     py::arg("mean") = d.mean, py::arg("mean_error") = d.meanError,
                                     py::arg("sigma") = d.sigma, py::arg("sigma_error") = d.sigmaError,
                                     py::arg("area") = d.area, py::arg("area_error") = d.areaError,
                                     py::arg("centres") = arrayOf(d.centres),
                                     py::arg("probabilities") = arrayOf(d.probabilities),
                                     py::arg("errors") = arrayOf(d.errors)));
                               return list;
                             },
                             "Each distribution of a site model: site, variable (\"field\" in tesla or \"splitting\" "
                             "in mm/s), mean, sigma and area with their errors, and a histogram's bin centres, "
                             "probabilities and their errors (empty for a Gaussian).")
      .def_property_readonly("velocity",
                             [](const FitResultObject& r) -> py::object {
                               const auto v = velocityOfResult(r);
                               if (!v) return py::none();
                               return arrayOf(*v);
                             },
                             "The velocity of every channel, mm/s (None when the fit was not calibrated).")
      .def("report", &reportNow, py::arg("when") = py::none(),
           "The FIT F6 report, dated now or by a datetime; lines end in a newline.")
      .def("__repr__", [](const FitResultObject& r) {
        return std::string("<qfv.FitResult ") + statusName(r.output.outcome.status) + ", " +
               std::to_string(r.output.outcome.iterations) + " iterations, chi2 " +
               typedText(static_cast<float>(r.output.outcome.chiSquare)) + ">";
      });
}

}  // namespace qfv::python
