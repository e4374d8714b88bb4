// The module's joint fit of a series and its result.
#include "python/joint_module.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "python/fit_arguments.h"
#include "python/module_common.h"
#include "python/pickling.h"

namespace py = pybind11;

namespace qfv::python {

namespace {

// An error as the module gives it: NaN when fixed or undefined.
double shownError(double error, bool fixed) { return fixed ? std::numeric_limits<double>::quiet_NaN() : error; }

// blocks arrays of rows x columns of the covariance, entry (s, a, b) at the indices where says.
py::array_t<double> blockOf(const JointFitOutput& o, int blocks, int rows, int columns,
                            const std::function<std::pair<int, int>(int, int, int)>& where) {
  py::array_t<double> out({py::ssize_t{blocks}, py::ssize_t{rows}, py::ssize_t{columns}});
  auto w = out.mutable_unchecked<3>();
  for (int s = 0; s < blocks; ++s)
    for (int a = 0; a < rows; ++a)
      for (int b = 0; b < columns; ++b) {
        const auto [i, j] = where(s, a, b);
        w(s, a, b) = o.outcome.covarianceDefined ? o.outcome.covarianceAt(i, j) : std::numeric_limits<double>::quiet_NaN();
      }
  return out;
}

py::dict spectrumOf(const JointFitOutput& out, size_t k) {
  const joint::JointSpectrumResult& r = out.outcome.spectra[k];
  py::dict d;
  d["name"] = r.name;
  py::dict meta;
  for (const auto& [name, value] : out.metadata[k]) meta[py::str(name)] = value;
  d["metadata"] = meta;
  d["chi_square"] = r.chiSquare;
  d["channels"] = r.weightedChannels;
  std::vector<std::string> names;
  std::vector<double> values, errors;
  std::vector<bool> fixed;
  for (const sites::FittedValue& v : r.parameters) {
    names.push_back(v.name);
    values.push_back(v.value);
    errors.push_back(shownError(v.error, v.fixed));
    fixed.push_back(v.fixed);
  }
  d["names"] = names;
  d["values"] = arrayOf(values);
  d["errors"] = arrayOf(errors);
  d["fixed"] = fixed;
  py::list sites;
  for (const sites::SiteAreaValue& s : r.sites) {
    py::dict e;
    e["name"] = s.name;
    e["area"] = s.area;
    e["area_error"] = s.areaError;
    e["fraction"] = s.fraction;
    e["fraction_error"] = s.fractionError;
    const size_t at = static_cast<size_t>(&s - r.sites.data());
    e["label"] = at < out.siteLabels.size() ? out.siteLabels[at] : s.name;
    sites.append(e);
  }
  d["sites"] = sites;
  // As a fit of one spectrum gives them (FitResult.distributions).
  py::list distributions;
  for (const sites::DistributionResult& x : r.distributions) {
    std::vector<double> centres, probabilities, binErrors;
    for (const sites::BinValue& b : x.bins) {
      centres.push_back(b.centre);
      probabilities.push_back(b.probability);
      binErrors.push_back(b.error);
    }
    distributions.append(py::dict(py::arg("site") = x.site, py::arg("variable") = x.variable, py::arg("mean") = x.mean,
                                  py::arg("mean_error") = x.meanError, py::arg("sigma") = x.sigma,
                                  py::arg("sigma_error") = x.sigmaError, py::arg("area") = x.area,
                                  py::arg("area_error") = x.areaError, py::arg("centres") = arrayOf(centres),
                                  py::arg("probabilities") = arrayOf(probabilities), py::arg("errors") = arrayOf(binErrors)));
  }
  d["distributions"] = distributions;
  d["curve"] = arrayOf(r.curve);
  d["warning"] = out.warnings[k];
  return d;
}

}  // namespace

void bindJointResult(py::module_& m) {
  py::class_<JointFitOutput>(m, "JointResult",
                             "A joint fit of a series: the series' values with their errors, each spectrum's values, and one "
                             "covariance over all of them.")
      .def(py::pickle(&jointResultState, &jointResultFromState))
      .def_property_readonly("status", [](const JointFitOutput& o) { return joint::jointStatusName(o.outcome.status); },
                             "\"converged\", \"not converged\" or \"error\".")
      .def_property_readonly("converged", [](const JointFitOutput& o) { return o.outcome.status == joint::JointStatus::kConverged; },
                             "True when the joint fit met its convergence criteria.")
      .def_property_readonly("why", [](const JointFitOutput& o) { return o.outcome.message; },
                             "Why the fit did not converge or could not run; empty when it converged.")
      .def_property_readonly("iterations", [](const JointFitOutput& o) { return o.outcome.iterations; },
                             "The iterations the joint fit took.")
      .def_property_readonly("chi_square", [](const JointFitOutput& o) { return o.outcome.chiSquare; },
                             "The chi-square summed over every spectrum's fitted channels.")
      .def_property_readonly("reduced_chi_square", [](const JointFitOutput& o) { return o.outcome.reducedChiSquare; },
                             "chi_square over degrees_of_freedom.")
      .def_property_readonly("degrees_of_freedom", [](const JointFitOutput& o) { return o.outcome.degreesOfFreedom; },
                             "Fitted channels of all spectra less the free values.")
      .def_property_readonly("names",
                             [](const JointFitOutput& o) {
                               std::vector<std::string> n;
                               for (const joint::JointValueResult& v : o.outcome.values) n.push_back(v.name);
                               return n;
                             },
                             "The series' values (shared values and the laws' constants), as the model file names them.")
      .def_property_readonly("values",
                             [](const JointFitOutput& o) {
                               std::vector<double> v;
                               for (const joint::JointValueResult& x : o.outcome.values) v.push_back(x.value);
                               return arrayOf(v);
                             },
                             "The series' values in the order of names, in their model units (mm/s, T, K).")
      .def_property_readonly("errors",
                             [](const JointFitOutput& o) {
                               std::vector<double> v;
                               for (const joint::JointValueResult& x : o.outcome.values) v.push_back(shownError(x.error, x.fixed));
                               return arrayOf(v);
                             },
                             "The standard errors of values, from the one covariance (NaN for a fixed value).")
      .def_property_readonly("laws",
                             [](const JointFitOutput& o) {
                               py::list l;
                               for (const joint::JointValueResult& x : o.outcome.values) {
                                 py::dict d;
                                 d["name"] = x.name;
                                 d["parameter"] = x.parameter;
                                 d["law"] = joint::lawName(x.law);
                                 d["variable"] = x.variable;
                                 d["fixed"] = x.fixed;
                                 l.append(d);
                               }
                               return l;
                             },
                             "For each of the series' values: the model's value it belongs to, the law and its variable.")
      .def_property_readonly("spectra",
                             [](const JointFitOutput& o) {
                               py::list l;
                               for (size_t k = 0; k < o.outcome.spectra.size(); ++k) l.append(spectrumOf(o, k));
                               return l;
                             },
                             "Per spectrum: name, metadata, chi_square, names, values, errors, fixed, sites, distributions (as "
                             "FitResult.distributions gives them) and curve.")
      .def_property_readonly("covariance_names", [](const JointFitOutput& o) { return o.outcome.names; },
                             "The names of the covariance's rows: each spectrum's own free values, then the series'.")
      .def_property_readonly(
          "covariance",
          [](const JointFitOutput& o) {
            const py::ssize_t n = static_cast<py::ssize_t>(o.outcome.names.size());
            py::array_t<double> a({n, n});
            auto w = a.mutable_unchecked<2>();
            for (py::ssize_t i = 0; i < n; ++i)
              for (py::ssize_t j = 0; j < n; ++j)
                w(i, j) = o.outcome.covarianceDefined ? o.outcome.covarianceAt(static_cast<int>(i), static_cast<int>(j))
                                                      : std::numeric_limits<double>::quiet_NaN();
            return a;
          },
          "The covariance of every free value, in the order of covariance_names (each spectrum's own, then the "
          "series'), in their units squared: dense, n x n numbers for n free values, so for a long series use "
          "shared_covariance, spectrum_covariances and cross_covariances, its blocks. NaN when undefined.")
      .def_property_readonly(
          "shared_covariance",
          [](const JointFitOutput& o) {
            const int g = o.outcome.covariance.shared, top = o.outcome.covariance.blocks * o.outcome.covariance.local;
            // One matrix, not a stack of one.
            return blockOf(o, 1, g, g, [&](int, int a, int b) { return std::pair{top + a, top + b}; }).attr("reshape")(g, g);
          },
          "The covariance of the series' free values, g x g in the order of the last g covariance_names, in their "
          "units squared (mm/s, T, K squared); its diagonal's roots are errors. Of any size of series.")
      .def_property_readonly(
          "spectrum_covariances",
          [](const JointFitOutput& o) {
            const int l = o.outcome.covariance.local;
            return blockOf(o, o.outcome.covariance.blocks, l, l,
                           [&](int s, int a, int b) { return std::pair{s * l + a, s * l + b}; });
          },
          "Each spectrum's own free values' covariance with the series' uncertainty in them: an array of N x l x l, "
          "block k's rows the covariance_names k*l to k*l + l - 1 (l own free values a spectrum), units squared. The "
          "blocks between two spectra are not kept here (covariance holds them).")
      .def_property_readonly(
          "cross_covariances",
          [](const JointFitOutput& o) {
            const int l = o.outcome.covariance.local, top = o.outcome.covariance.blocks * l;
            return blockOf(o, o.outcome.covariance.blocks, l, o.outcome.covariance.shared,
                           [&](int s, int a, int b) { return std::pair{s * l + a, top + b}; });
          },
          "The covariance of each spectrum's own free values with the series' ones: an array of N x l x g, rows as "
          "in spectrum_covariances, columns as in shared_covariance, in the product of their units.")
      .def("__repr__", [](const JointFitOutput& o) {
        return "<qfv.JointResult " + std::string(joint::jointStatusName(o.outcome.status)) + ", " + std::to_string(o.outcome.spectra.size()) +
               " spectra, chi2 " + std::to_string(o.outcome.chiSquare) + ">";
      });
}

py::object jointResultOf(JointFitOutput output) { return py::cast(std::move(output)); }

void bindJointFit(py::module_& m) {
  m.def(
      "fit_joint",
      [](py::sequence spectra, py::handle model, py::handle metadata, py::handle pattern, py::handle calibration,
         py::handle bounds, py::handle options, int jobs) {
        if (!py::isinstance<SiteModelFile>(model)) throw py::type_error("model must be a site model (qfv.read_model)");
        if (py::len(spectra) == 0) throw py::value_error("spectra is empty");
        jobs = jobsOf(jobs);
        std::vector<std::string> names, sites;
        std::vector<FitInput> inputs;
        for (py::handle sp : spectra)
          inputs.push_back(fitInput(sp, model, py::none(), py::tuple(), calibration, bounds, options, names, sites));
        std::vector<metadata::Values> given = metadataOfInputs(inputs, metadata, pattern);
        const auto& file = model.cast<const SiteModelFile&>();
        // The fit runs in a thread of its own while this one answers Ctrl-C within 20 ms.
        JointFitOutput out;
        std::exception_ptr failure;
        std::atomic<bool> stop{false}, done{false};
        bool interrupted = false;
        {
          py::gil_scoped_release free;
          std::thread worker([&] {
            try {
              out = fitJointInputs(inputs, *file.joint, std::move(given), jobs, &stop);
            } catch (...) {
              failure = std::current_exception();
            }
            done = true;
          });
          while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            py::gil_scoped_acquire hold;
            if (!interrupted && PyErr_CheckSignals() != 0) interrupted = true, stop = true;
          }
          worker.join();
        }
        if (interrupted) throw py::error_already_set();
        if (failure) std::rethrow_exception(failure);
        return jointResultOf(std::move(out));
      },
      py::arg("spectra"), py::arg("model"), py::arg("metadata") = py::none(), py::arg("metadata_from_name") = py::none(),
      py::arg("calibration") = py::none(), py::arg("bounds") = py::none(), py::arg("options") = py::none(),
      py::arg("jobs") = 1,
      "Fits the spectra as one problem: the model's [joint] table says which values the series shares and which follow "
      "a law of a metadata variable. metadata: a CSV file with a column file, or one dict a spectrum; "
      "metadata_from_name: a pattern with named groups over each spectrum's name, else its title.");
}

}  // namespace qfv::python
