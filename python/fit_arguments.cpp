// The arguments of the module's fits made the engine's inputs, and its outputs made results.
#include "python/fit_arguments.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "platform/cp437.h"
#include "python/joint_engine.h"
#include "python/module_common.h"
#include "python/result.h"

namespace py = pybind11;

namespace qfv::python {

void setErrorMethod(FitInput& in, const std::string& errors, const std::optional<std::string>& profile) {
  const char* usage = "errors takes \"covariance\", \"bootstrap:N\" or \"residual-bootstrap:N\" (N copies, 2 to 100000)";
  if (errors != "covariance") {
    const size_t colon = errors.find(':');
    const std::string kind = errors.substr(0, colon);
    if (colon == std::string::npos || (kind != "bootstrap" && kind != "residual-bootstrap")) throw py::value_error(usage);
    const std::string count = errors.substr(colon + 1);
    int n = 0;
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (ec != std::errc() || end != count.data() + count.size() || n < 2 || n > 100000) throw py::value_error(usage);
    in.bootstrapCopies = n;
    in.residualBootstrap = kind == "residual-bootstrap";
    in.bootstrapJobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }
  if (profile) in.likelihoodProfile = *profile;
  if ((in.bootstrapCopies > 0 || profile) && !in.siteModel)
    throw py::value_error("errors and likelihood_profile are for site models (read_model)");
  if (profile && in.siteModel &&
      std::none_of(in.siteModel->parameters.begin(), in.siteModel->parameters.end(),
                   [&](const sites::Parameter& p) { return p.name == *profile && !p.fixed && p.tie < 0; }))
    throw py::value_error("likelihood_profile " + *profile + ": not a free value of the model");
}


FitInput fitInput(py::handle spectrum, py::handle model, py::handle start, py::handle fixed, py::handle calibration,
                  py::handle bounds, py::handle options, std::vector<std::string>& names, std::vector<std::string>& sites) {
  FitInput in;
  in.spectrum = asSpectrum(spectrum);
  in.profile = profileOf(options);
  if (py::isinstance<TmatrixModel>(model)) {
    const auto& t = model.cast<const TmatrixModel&>();
    in.tmatrix = t.parsed;
    names = t.names;
    sites = t.siteNames;
    if (start.is_none()) throw py::value_error("a T-matrix fit needs start values, one a parameter");
    py::sequence values = py::reinterpret_borrow<py::sequence>(
        py::isinstance<py::str>(start) ? throw py::type_error("start must be a sequence of values") : start);
    for (size_t k = 0; k < py::len(values); ++k)
      in.start.push_back(typedArgument(values[k], "start value " + std::to_string(k + 1)));
    if (in.start.size() != names.size())
      throw py::value_error("the T-matrix has " + std::to_string(names.size()) + " parameters, start gives " +
                            std::to_string(in.start.size()) + " values");
    for (py::handle f : fixed) {
      if (py::isinstance<py::bool_>(f) || !py::isinstance<py::int_>(f)) throw py::type_error("fixed holds parameter numbers");
      const int index = f.cast<int>();
      if (index < 1 || index > static_cast<int>(names.size()))
        throw py::value_error("fixed " + std::to_string(index) + ": the T-matrix has " + std::to_string(names.size()) +
                              " parameters (numbered from 1)");
      in.fix.push_back(index);
    }
    if (in.fix.size() >= names.size()) throw py::value_error("fixed: at least one parameter must stay free to fit");
  } else if (py::isinstance<SiteModelFile>(model)) {
    const auto& m = model.cast<const SiteModelFile&>();
    in.siteModel = m.model;
    names = m.names;
    sites.clear();
    for (const sites::Site& s : m.model->sites) sites.push_back(s.name);
    if (!start.is_none() || py::len(fixed) != 0)
      throw py::value_error("a site model holds its own start values and fixed values");
  } else {
    throw py::type_error("model must be a T-matrix (qfv.read_tmatrix) or a site model (qfv.read_model)");
  }
  if (!calibration.is_none()) in.calibration = calibration.cast<CalibrationSpec>();
  if (!bounds.is_none()) {
    const auto b = bounds.cast<std::pair<int, int>>();
    in.bounds = b;
  }
  return in;
}

py::object resultOf(FitOutput output, const std::vector<std::string>& names, const std::vector<std::string>& sites,
                    py::handle model, metadata::Values metadata) {
  FitResultObject r{std::move(output), names, sites, false, {}, {}, std::move(metadata)};
  if (py::isinstance<SiteModelFile>(model)) {
    const auto& m = model.cast<const SiteModelFile&>();
    r.siteModel = true;
    r.modelTitle = m.model->title;
    r.method = m.method;
  }
  return py::cast(std::move(r));
}
std::vector<metadata::Values> metadataOfInputs(const std::vector<FitInput>& inputs, py::handle metadata, py::handle pattern) {
  metadata::Sources sources;
  std::vector<metadata::Values> given(inputs.size());
  if (py::isinstance<py::str>(metadata) || py::hasattr(metadata, "__fspath__")) {
    const std::string path = py::str(py::module_::import("os").attr("fspath")(metadata)).cast<std::string>();
    metadata::TableRead t = metadata::readMetadataFile(path);
    if (!t.ok) throw ReadFailure(t.message);
    sources.table = std::make_shared<const metadata::MetadataTable>(std::move(t.table));
  } else if (!metadata.is_none()) {
    if (py::isinstance<py::dict>(metadata) || !py::isinstance<py::sequence>(metadata))
      throw py::type_error("metadata is a CSV file's path or a sequence of dicts, one a spectrum");
    py::sequence rows = metadata.cast<py::sequence>();
    if (py::len(rows) != inputs.size())
      throw py::value_error("metadata has " + std::to_string(py::len(rows)) + " entries for " +
                            std::to_string(inputs.size()) + " spectra");
    for (size_t k = 0; k < inputs.size(); ++k) {
      if (!py::isinstance<py::dict>(rows[k])) throw py::type_error("metadata holds a dict of name to value a spectrum");
      for (auto item : rows[k].cast<py::dict>()) {
        py::handle v = item.second;
        const bool number = !py::isinstance<py::bool_>(v) && (py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v));
        given[k].emplace_back(py::str(item.first).cast<std::string>(),
                              number ? typedText(v.cast<double>()) : py::str(v).cast<std::string>());
      }
    }
  }
  if (!pattern.is_none()) {
    std::string error;
    sources.pattern = metadata::NamePattern::compile(pattern.cast<std::string>(), error);
    if (!sources.pattern) throw py::value_error(error);
  }
  for (size_t k = 0; k < inputs.size() && !sources.empty(); ++k) {
    metadata::Values found;
    const std::string name(inputs[k].spectrum.data.fileName.trimmed());
    const std::string problem =
        metadata::spectrumValues(sources, name, cp437ToUtf8(inputs[k].spectrum.data.title.trimmed()), found);
    // Named as the results name it.
    if (!problem.empty()) throw Refusal(spectrumNames(inputs)[k] + problem.substr(name.size()));
    for (const auto& entry : found)
      if (std::none_of(given[k].begin(), given[k].end(), [&](const auto& e) { return e.first == entry.first; }))
        given[k].push_back(entry);
  }
  return given;
}

}  // namespace qfv::python
