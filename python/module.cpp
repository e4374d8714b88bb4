// The Python module qfv: the engine's reading, preparing and fitting on numpy arrays.
#include <pybind11/pybind11.h>

#include "python/bindings.h"
#include "python/joint_module.h"
#include "python/module_common.h"

namespace py = pybind11;
using namespace qfv::python;

PYBIND11_MODULE(_engine, m) {
  m.doc() = "Fits of Mössbauer spectra with the QF/VELKAN engine";
  bindErrors(m);
  bindSpectra(m);
  bindModels(m);
  bindFitResult(m);
  bindFits(m);
  bindJointResult(m);
  bindJointFit(m);
  bindComparison(m);
}
