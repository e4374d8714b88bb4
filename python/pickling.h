#pragma once
// The states the module's objects pickle to: plain tuples of numbers, text and bytes, so a
// spectrum, a calibration, a model or a result crosses to another process (a pool, a cluster's
// worker) and gives there the numbers it gives here.
#include <pybind11/pybind11.h>

#include "python/engine.h"
#include "python/joint_engine.h"
#include "python/result.h"

namespace qfv::python {

// Raised to the layout of a state: a pickle of a layout not known is refused, not misread;
// states of layout 1 (before results kept their bootstrap, profile and metadata) still load.
constexpr int kStateLayout = 2;

pybind11::tuple spectrumState(const SpectrumRecord& s);
SpectrumRecord spectrumFromState(const pybind11::tuple& t);

pybind11::tuple calibrationState(const CalibrationSpec& c);
CalibrationSpec calibrationFromState(const pybind11::tuple& t);

// A model travels as its file's text and is parsed again where it lands.
pybind11::tuple tmatrixState(const TmatrixModel& m);
TmatrixModel tmatrixFromState(const pybind11::tuple& t);
pybind11::tuple siteModelState(const SiteModelFile& m);
SiteModelFile siteModelFromState(const pybind11::tuple& t);

// A joint fit's result travels whole: its covariance as the factors it is kept in.
pybind11::tuple jointResultState(const JointFitOutput& r);
JointFitOutput jointResultFromState(const pybind11::tuple& t);

// A result travels with what its session gave (curves, velocities, its report), not the session.
pybind11::tuple resultState(const FitResultObject& r);
FitResultObject resultFromState(const pybind11::tuple& t);

// The layout of t (this module's, or the first one, whose tuples of a result had
// firstLayoutSize fields, every other kind's the same as now); throws ValueError unless t is a
// state of the kind named in one of them.
int checkState(const pybind11::tuple& t, const char* kind, size_t size, size_t firstLayoutSize = 0);

// Single-precision numbers as bytes and back.
pybind11::bytes floatBytes(const float* v, size_t n);
std::vector<float> floatsOf(const pybind11::handle& bytes);
// Double-precision numbers as bytes and back.
pybind11::bytes doubleBytes(const std::vector<double>& v);
std::vector<double> doublesFromBytes(const pybind11::handle& bytes);
// A spectrum's metadata (name, value as written) as a list of pairs of bytes and back.
pybind11::list metadataState(const metadata::Values& values);
metadata::Values metadataFromState(const pybind11::handle& h);

}  // namespace qfv::python
