// The module's fits of one spectrum and of a series, each spectrum on a session of its own.
#include <pybind11/stl.h>

#include <optional>
#include <thread>

#include "python/bindings.h"
#include "python/fit_arguments.h"
#include "python/module_common.h"
#include "python/result.h"

namespace py = pybind11;

namespace qfv::python {

void bindFits(py::module_& m) {
  m.def(
      "fit",
      [](py::handle spectrum, py::handle model, py::handle start, py::handle fixed, py::handle calibration,
         py::handle bounds, py::handle options, bool curves, const std::string& errors,
         std::optional<std::string> likelihoodProfile, py::handle metadata, py::handle pattern) {
        std::vector<std::string> names, sites;
        FitInput in = fitInput(spectrum, model, start, fixed, calibration, bounds, options, names, sites);
        in.keepCurves = curves;
        setErrorMethod(in, errors, likelihoodProfile);
        // One spectrum's metadata is one dict.
        py::object rows = py::reinterpret_borrow<py::object>(metadata);
        if (py::isinstance<py::dict>(metadata)) rows = py::make_tuple(metadata);
        std::vector<metadata::Values> found = metadataOfInputs({in}, rows, pattern);
        FitOutput out =
            whileHandlingSignals<FitOutput>([&in](const StopFlag& stop) { return fitOne(in, &stop); });
        if (out.outcome.status == batch::FitStatus::kError) throw Refusal(out.outcome.message);
        return resultOf(std::move(out), names, sites, model, std::move(found.front()));
      },
      py::arg("spectrum"), py::arg("model"), py::arg("start") = py::none(), py::arg("fixed") = py::tuple(),
      py::arg("calibration") = py::none(), py::arg("bounds") = py::none(), py::arg("options") = py::none(),
      py::arg("curves") = true, py::arg("errors") = "covariance", py::arg("likelihood_profile") = py::none(),
      py::arg("metadata") = py::none(), py::arg("metadata_from_name") = py::none(),
      "Fits the model to the spectrum as qfv fit does and returns a FitResult.\n\n"
      "spectrum: a Spectrum, or an array of counts (one a channel).\n"
      "model: a Tmatrix (read_tmatrix) or a SiteModel (read_model).\n"
      "start: a T-matrix's start values, one a parameter in the order of model.names (numbers, or text as "
      "typed: \"2.0E6\"); None for a site model, which holds its own.\n"
      "fixed: the numbers (from 1) of the T-matrix parameters held at their start values.\n"
      "calibration: a Calibration (calibrate_linear, calibrate_sinusoidal, calibrate_foil) giving the velocity "
      "scale in mm/s; None: the file's velocity column if it has one, channels otherwise.\n"
      "bounds: the first and last channel fitted (from 1); None: the reader's.\n"
      "options: a dict of option number to value (read_profile, default_options); None: the default profile.\n"
      "curves: the result keeps the model, background and site curves at every channel and the counts they fit.\n"
      "errors: a site model's errors beyond the covariance, as qfv fit --errors: \"bootstrap:N\" (N noise copies of "
      "the fitted model refitted) or \"residual-bootstrap:N\" (the fit's residuals drawn again); the result's "
      "bootstrap holds them.\n"
      "likelihood_profile: a site model's free value (site.value) whose chi-square profile gives its 68 % interval "
      "(the result's likelihood_profile), for values near a bound.\n"
      "metadata: what is known of the spectrum besides its counts, a dict of name to value (a temperature in K, a "
      "field in T), or the path of a CSV file with a column file and any named columns (its row found by the "
      "spectrum's file name); the result's metadata holds it.\n"
      "metadata_from_name: a regular expression with named groups, as \"T(?<temperature>[0-9.]+)K\", over the "
      "spectrum's file name, else its title; a value given in metadata keeps it.\n"
      "Raises FitError when the fit cannot start (a refused fold, calibration or bounds) or the metadata of the "
      "spectrum cannot be found.");
  m.def(
      "fit_series",
      [](py::iterable spectra, py::handle model, py::handle start, py::handle fixed, py::handle calibration,
         py::handle bounds, py::handle options, bool chain, int jobs, bool curves, const std::string& errors,
         std::optional<std::string> likelihoodProfile, py::handle metadata, py::handle pattern) {
        std::vector<std::string> names, sites;
        std::vector<FitInput> inputs;
        for (py::handle s : spectra) {
          inputs.push_back(fitInput(s, model, start, fixed, calibration, bounds, options, names, sites));
          inputs.back().keepCurves = curves;
          setErrorMethod(inputs.back(), errors, likelihoodProfile);
        }
        jobs = jobsOf(jobs);
        // The bootstrap's copies share the threads the spectra leave free, as qfv fit shares them.
        const int busy = std::max(1, std::min(jobs, static_cast<int>(inputs.size())));
        for (FitInput& in : inputs) in.bootstrapJobs = std::max(1, jobs / busy);
        std::vector<metadata::Values> found = metadataOfInputs(inputs, metadata, pattern);
        std::vector<FitOutput> outputs = whileHandlingSignals<std::vector<FitOutput>>(
            [&](const StopFlag& stop) { return fitMany(std::move(inputs), chain, jobs, &stop); });
        py::list results;
        for (size_t k = 0; k < outputs.size(); ++k)
          results.append(resultOf(std::move(outputs[k]), names, sites, model, std::move(found[k])));
        return results;
      },
      py::arg("spectra"), py::arg("model"), py::arg("start") = py::none(), py::arg("fixed") = py::tuple(),
      py::arg("calibration") = py::none(), py::arg("bounds") = py::none(), py::arg("options") = py::none(),
      py::arg("chain") = false, py::arg("jobs") = 0, py::arg("curves") = false, py::arg("errors") = "covariance",
      py::arg("likelihood_profile") = py::none(), py::arg("metadata") = py::none(),
      py::arg("metadata_from_name") = py::none(),
      "Fits many spectra in worker threads, each with a session of its own, and returns their FitResults in "
      "order; a fit that cannot start has status \"error\" and says why (fit raises).\n\n"
      "spectra: Spectrum objects or arrays of counts; model, start, fixed, calibration, bounds and options as for "
      "fit (start=None for a site model).\n"
      "chain: fit one after another, each from the values of the last converged fit (qfv fit --chain).\n"
      "jobs: worker threads; 0: one a core.\n"
      "curves: the results keep their curves (off: a long series would otherwise hold them all).\n"
      "errors, likelihood_profile: as for fit, for every spectrum (qfv fit --errors, --likelihood-profile); the "
      "bootstrap's copies run on the threads the spectra leave free, and give the same numbers on any number.\n"
      "metadata: None, the path of a CSV file with a column file and any named columns, or a sequence of dicts of "
      "name to value, one a spectrum; metadata_from_name: a pattern with named groups over each spectrum's file "
      "name, else its title. Each result's metadata holds its spectrum's; a spectrum whose metadata cannot be "
      "found raises FitError before any fit.");

}

}  // namespace qfv::python
