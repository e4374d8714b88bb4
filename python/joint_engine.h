#pragma once
// The joint fit of a series as the Python module runs it: each spectrum prepared on a session
// of its own as a fit of it would be, then all of them fitted as one problem.
#include <atomic>
#include <string>
#include <vector>

#include "fit/joint/joint_fit.h"
#include "python/engine.h"
#include "spectrum/metadata.h"

namespace qfv::python {

struct JointFitOutput {
  joint::JointOutcome outcome;
  std::vector<metadata::Values> metadata;  // each spectrum's, as given
  std::vector<std::string> warnings;       // each spectrum's calibration warning
  std::vector<std::string> siteLabels;     // each site's label, its name when it has none
};

// Each spectrum's name in messages and results: its file name, or "spectrum N" (from 1) when it
// has none or shares it with another.
std::vector<std::string> spectrumNames(const std::vector<FitInput>& inputs);

// inputs hold the same site model; metadata one entry a spectrum; the fit stops soon after
// *stop turns true. Throws Refusal when a spectrum cannot be prepared or the fit cannot start.
JointFitOutput fitJointInputs(const std::vector<FitInput>& inputs, const joint::JointLaws& laws,
                              std::vector<metadata::Values> metadata, int jobs, const std::atomic<bool>* stop = nullptr);

}  // namespace qfv::python
