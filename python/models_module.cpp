// The module's models (T-matrices and site models) and profiles.
#include <pybind11/stl.h>

#include "fit/sites/site_fit.h"
#include "io/terminal_text.h"
#include "python/bindings.h"
#include "python/module_common.h"
#include "python/pickling.h"

namespace py = pybind11;

namespace qfv::python {

void bindModels(py::module_& m) {
  py::class_<TmatrixModel>(m, "Tmatrix", "A T-matrix model as read, with its parameter names.")
      .def(py::pickle(&tmatrixState, &tmatrixFromState))
      .def_readonly("names", &TmatrixModel::names,
                             "The parameters' names, in the order of start values and of values.")
      .def_readonly("sites", &TmatrixModel::siteNames,
                             "The names of the sites, in the order of the result's sites.")
      .def_readonly("title", &TmatrixModel::title,
                             "The T-matrix's title.")
      .def("__repr__", [](const TmatrixModel& t) {
        return io::visibleText("<qfv.Tmatrix " + t.parsed->fileName + ": " + std::to_string(t.names.size()) + " parameters>");
      });

  py::class_<SiteModelFile>(m, "SiteModel", "A model described by sites, as its model file gives it.")
      .def(py::pickle(&siteModelState, &siteModelFromState))
      .def_readonly("names", &SiteModelFile::names,
                             "Every reported quantity in the order of values: the model's values, then each distribution's mean, sigma and area, then the histograms' bins.")
      .def_readonly("method", &SiteModelFile::method,
                             "The optimiser that fits the model.")
      .def_property_readonly("title", [](const SiteModelFile& s) { return s.model->title; },
                             "The model's title.")
      .def("__repr__", [](const SiteModelFile& s) {
        return io::visibleText("<qfv.SiteModel " + s.model->title + ": " + std::to_string(s.model->sites.size()) + " sites>");
      });

  m.def("read_tmatrix", &readTmatrixFile, py::arg("path"),
        "A T-matrix file: the model of a fit by lines, its parameters named in order (Tmatrix.names).");
  m.def("read_model", &readSiteModelFile, py::arg("path"), "A site-model file (TOML).");
  m.def(
      "model_curve",
      [](const SiteModelFile& model, py::array_t<double, py::array::c_style | py::array::forcecast> velocity) {
        const std::vector<double> v(velocity.data(), velocity.data() + velocity.size());
        const std::vector<double> bins(model.model->histogramBins(), 0.0);
        return arrayOf(sites::siteModelCurve(*model.model, bins, v));
      },
      py::arg("model"), py::arg("velocity"),
      "The counts of a site model at its start values at each velocity (mm/s); a histogram's bins empty.");
  m.def("read_profile", [](const std::string& path) { return optionsOf(readProfileFile(path)); }, py::arg("path"),
        "The options of a profile file, as a dict for the options of fit.");
  m.def("default_options", [] { return optionsOf(profileWith({})); },
        "The options of the default profile, as a dict of option number (1 to 20) to value.");

}

}  // namespace qfv::python
