// qfv.compare: fits of several models to one spectrum set side by side, as qfv compare prints them.
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <set>

#include "fit/sites/model_comparison.h"
#include "io/terminal_text.h"
#include "python/bindings.h"
#include "python/module_common.h"
#include "python/pickling.h"
#include "python/result.h"

namespace py = pybind11;

namespace qfv::python {

namespace {

// One row a model, every number a column.
struct ComparisonTable {
  std::vector<std::string> names, status;
  std::vector<double> chiSquare, degreesOfFreedom, reducedChiSquare, aic, aicc, bic, deltaAic, deltaAicc, deltaBic,
      aicWeight, aiccWeight, bicWeight, fProbability;
  int preferred = -1;
  std::vector<std::vector<double>*> columns() {
    return {&chiSquare, &degreesOfFreedom, &reducedChiSquare, &aic, &aicc, &bic, &deltaAic, &deltaAicc, &deltaBic,
            &aicWeight, &aiccWeight, &bicWeight, &fProbability};
  }
};

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

ComparisonTable compareResults(py::handle results, py::handle given) {
  std::vector<const FitResultObject*> fits;
  std::vector<std::string> names;
  if (py::isinstance<py::dict>(results)) {
    if (!given.is_none()) throw py::value_error("names are the dict's keys: give one or the other");
    for (auto item : results.cast<py::dict>()) {
      names.push_back(py::str(item.first).cast<std::string>());
      if (!py::isinstance<FitResultObject>(item.second)) throw py::type_error("compare takes FitResults (qfv.fit)");
      fits.push_back(&item.second.cast<const FitResultObject&>());
    }
  } else {
    for (py::handle r : results) {
      if (!py::isinstance<FitResultObject>(r)) throw py::type_error("compare takes FitResults (qfv.fit)");
      fits.push_back(&r.cast<const FitResultObject&>());
    }
    if (!given.is_none()) {
      for (py::handle n : given) names.push_back(n.cast<std::string>());
      if (names.size() != fits.size())
        throw py::value_error("names has " + std::to_string(names.size()) + " entries for " + std::to_string(fits.size()) +
                              " results");
    } else {
      // The models' titles, or their numbers where a title is missing or not alone.
      std::multiset<std::string> titles;
      for (const FitResultObject* f : fits) titles.insert(f->modelTitle);
      for (size_t k = 0; k < fits.size(); ++k)
        names.push_back(fits[k]->modelTitle.empty() || titles.count(fits[k]->modelTitle) > 1 ? "model " + std::to_string(k + 1)
                                                                                             : fits[k]->modelTitle);
    }
  }
  if (fits.size() < 2) throw py::value_error("compare takes the fits of at least two models");
  std::vector<sites::ComparedFit> compared;
  double channels = kNone;
  for (size_t k = 0; k < fits.size(); ++k) {
    const batch::SpectrumOutcome& o = fits[k]->output.outcome;
    const bool fitted = o.status == batch::FitStatus::kConverged && o.statisticsKnown;
    // The criteria compare fits of the same channels: their n must agree.
    if (fitted && !std::isnan(channels) && o.statistics.channels != channels)
      throw py::value_error("compare takes fits of one spectrum: " + names[k] + " fits " +
                            std::to_string(static_cast<long>(o.statistics.channels)) + " channels, the others " +
                            std::to_string(static_cast<long>(channels)));
    if (fitted) channels = o.statistics.channels;
    compared.push_back({names[k], fitted, o.chiSquare, static_cast<double>(o.details.degreesOfFreedom), o.statistics});
  }
  const sites::Comparison c = sites::compareFits(compared);
  ComparisonTable t;
  t.names = names;
  t.preferred = c.preferred;
  for (size_t k = 0; k < fits.size(); ++k) {
    const batch::SpectrumOutcome& o = fits[k]->output.outcome;
    const sites::ComparedFit& f = compared[k];
    const sites::ComparisonRow& r = c.rows[k];
    t.status.push_back(statusName(o.status));
    t.chiSquare.push_back(f.fitted ? o.chiSquare : kNone);
    t.degreesOfFreedom.push_back(f.fitted ? f.degreesOfFreedom : kNone);
    t.reducedChiSquare.push_back(f.fitted ? double{o.reducedChiSquare} : kNone);
    t.aic.push_back(f.fitted ? o.statistics.aic : kNone);
    t.aicc.push_back(f.fitted ? o.statistics.aicc : kNone);
    t.bic.push_back(f.fitted ? o.statistics.bic : kNone);
    t.deltaAic.push_back(r.deltaAic);
    t.deltaAicc.push_back(r.deltaAicc);
    t.deltaBic.push_back(r.deltaBic);
    t.aicWeight.push_back(r.aicWeight);
    t.aiccWeight.push_back(r.aiccWeight);
    t.bicWeight.push_back(r.bicWeight);
    t.fProbability.push_back(r.fProbability < 0.0 ? kNone : r.fProbability);
  }
  return t;
}

py::tuple tableState(ComparisonTable t) {
  py::list columns;
  for (std::vector<double>* c : t.columns()) columns.append(doubleBytes(*c));
  return py::make_tuple("Comparison", kStateLayout, t.names, t.status, columns, t.preferred);
}

ComparisonTable tableFromState(const py::tuple& s) {
  checkState(s, "Comparison", 6);
  ComparisonTable t;
  t.names = s[2].cast<std::vector<std::string>>();
  t.status = s[3].cast<std::vector<std::string>>();
  const auto columns = s[4].cast<py::list>();
  const auto fields = t.columns();
  if (columns.size() != fields.size()) throw py::value_error("not a pickled qfv.Comparison of this version of the module");
  for (size_t k = 0; k < fields.size(); ++k) {
    *fields[k] = doublesFromBytes(columns[k]);
    if (fields[k]->size() != t.names.size()) throw py::value_error("a pickled qfv.Comparison has columns of other lengths");
  }
  t.preferred = s[5].cast<int>();
  if (t.status.size() != t.names.size() || t.preferred < -1 || t.preferred >= static_cast<int>(t.names.size()))
    throw py::value_error("a pickled qfv.Comparison has columns of other lengths");
  return t;
}

template <std::vector<double> ComparisonTable::*column>
py::array_t<double> columnOf(const ComparisonTable& t) {
  return arrayOf(t.*column);
}

}  // namespace

void bindComparison(py::module_& m) {
  py::class_<ComparisonTable>(m, "Comparison",
                              "Models fitted to one spectrum side by side, one row a model in the order given (from "
                              "the simplest, for the F-test): qfv compare's table as numbers. qfv.to_frame gives it as a "
                              "DataFrame. NaN where a model did not converge or a number does not apply.")
      .def(py::pickle(&tableState, &tableFromState))
      .def_readonly("names", &ComparisonTable::names, "The models' names, in the order of the rows.")
      .def_readonly("status", &ComparisonTable::status, "Each fit's status: \"converged\", \"not converged\" or \"error\".")
      .def_property_readonly("chi_square", &columnOf<&ComparisonTable::chiSquare>, "Each fit's chi-square.")
      .def_property_readonly("degrees_of_freedom", &columnOf<&ComparisonTable::degreesOfFreedom>,
                             "Fitted channels less the values the data determine.")
      .def_property_readonly("reduced_chi_square", &columnOf<&ComparisonTable::reducedChiSquare>,
                             "chi-square a degree of freedom.")
      .def_property_readonly("aic", &columnOf<&ComparisonTable::aic>, "chi-square + 2k, k the values the data determine.")
      .def_property_readonly("aicc", &columnOf<&ComparisonTable::aicc>, "The AIC + 2k(k + 1)/(n - k - 1), n the channels.")
      .def_property_readonly("bic", &columnOf<&ComparisonTable::bic>, "chi-square + k ln n.")
      .def_property_readonly("delta_aic", &columnOf<&ComparisonTable::deltaAic>, "The AIC less the least AIC of the rows.")
      .def_property_readonly("delta_aicc", &columnOf<&ComparisonTable::deltaAicc>, "The AICc less the least AICc.")
      .def_property_readonly("delta_bic", &columnOf<&ComparisonTable::deltaBic>, "The BIC less the least BIC.")
      .def_property_readonly("aic_weight", &columnOf<&ComparisonTable::aicWeight>,
                             "Akaike's weight, exp(-delta_aic / 2) over its sum among the converged fits: each model's "
                             "share of the evidence (the converged rows sum to 1).")
      .def_property_readonly("aicc_weight", &columnOf<&ComparisonTable::aiccWeight>, "The weight of delta_aicc, as aic_weight.")
      .def_property_readonly("bic_weight", &columnOf<&ComparisonTable::bicWeight>, "The weight of delta_bic, as aic_weight.")
      .def_property_readonly("f_probability", &columnOf<&ComparisonTable::fProbability>,
                             "The F-test's p of each model against the row above it when it adds values to it (a small p: "
                             "the added values are needed); NaN for the first row and where it adds none.")
      .def_property_readonly("preferred",
                             [](const ComparisonTable& t) -> py::object {
                               if (t.preferred < 0) return py::none();
                               return py::str(t.names[static_cast<size_t>(t.preferred)]);
                             },
                             "The name of the model of least BIC, as qfv compare marks it; None when no fit converged.")
      .def("__len__", [](const ComparisonTable& t) { return t.names.size(); })
      .def("__repr__", [](const ComparisonTable& t) {
        return io::visibleText("<qfv.Comparison of " + std::to_string(t.names.size()) + " models, preferred " +
                               (t.preferred < 0 ? std::string("none") : t.names[static_cast<size_t>(t.preferred)]) + ">");
      });
  m.def("compare", &compareResults, py::arg("results"), py::arg("names") = py::none(),
        "Compares fits of several site models to one spectrum as qfv compare does: chi-square, degrees of freedom, "
        "reduced chi-square, AIC, AICc and BIC, each less the least of the rows, their weights, the F-test against "
        "the row above and the model of least BIC.\n\n"
        "results: FitResults of one spectrum (qfv.fit), in order from the simplest model (each nesting the one "
        "before, for the F-test), or a dict of name to FitResult.\n"
        "names: the models' names; None: their titles (\"model N\" where a title is missing or repeated).\n"
        "Returns a Comparison; qfv.to_frame(comparison) gives its table. Raises ValueError for fewer than two fits "
        "or fits of different channels.");
}

}  // namespace qfv::python
