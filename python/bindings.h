#pragma once
// The parts of the module qfv._engine, each binding its subject's classes and functions; the
// module binds them in this order, so a signature names the classes bound before it.
#include <pybind11/pybind11.h>

namespace qfv::python {

void bindSpectra(pybind11::module_& m);    // Spectrum, Calibration, reading, folding, calibrating
void bindModels(pybind11::module_& m);     // Tmatrix, SiteModel, profiles
void bindFitResult(pybind11::module_& m);  // FitResult
void bindFits(pybind11::module_& m);       // fit, fit_series
void bindComparison(pybind11::module_& m); // Comparison, compare

}  // namespace qfv::python
