#pragma once
// The result of qfv.fit_joint as Python sees it.
#include <pybind11/pybind11.h>

#include "python/joint_engine.h"

namespace qfv::python {

void bindJointResult(pybind11::module_& m);
pybind11::object jointResultOf(JointFitOutput output);
// qfv.fit_joint.
void bindJointFit(pybind11::module_& m);

}  // namespace qfv::python
