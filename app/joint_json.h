#pragma once
// The document of a joint fit: the series' values with their laws and errors and their
// covariance, and per spectrum its metadata, chi-square, values and site areas.
#include <string>

#include "app/joint_tables.h"

namespace qfv::batch {

std::string jointJson(const JointTableInput& in, const std::string& modelFile);

}  // namespace qfv::batch
