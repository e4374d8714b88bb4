#pragma once
// The tables of a joint fit. Column names: lower case, words joined by "_", a model's value as
// "site.value" with "_error" and "_fixed" after it, a site's area as "site_area"; numbers
// only in number columns (an empty field where there is no error; fixed and at_bound 1 or 0).
#include <string>
#include <vector>

#include "fit/joint/joint_fit.h"
#include "fit/sites/site_model.h"
#include "spectrum/metadata.h"

namespace qfv::batch {

struct JointTableInput {
  const sites::SiteModel& model;  // as read, for the bounds of each value
  const joint::JointLaws& laws;
  const joint::JointOutcome& outcome;
  const std::vector<std::string>& files;  // as given
  const std::vector<metadata::Values>& metadata;
};

// The metadata names of the series in the order they first appear.
std::vector<std::string> metadataColumns(const std::vector<metadata::Values>& metadata);

// One row a spectrum: file, metadata, status, chi_square, channels, then each value with its
// error and fixed mark, then each site's area and fraction with their errors.
std::string jointWideTable(const JointTableInput& in);

// One row a spectrum and value: spectrum, metadata, name, value, error, fixed, at_bound,
// status; the series' own values (shared values, laws' coefficients) with an empty spectrum.
std::string jointTidyTable(const JointTableInput& in);

// A field of RFC 4180 CSV.
std::string csvField(const std::string& text);
// A number with every digit a double needs; empty when it is no number.
std::string csvNumber(double value);

}  // namespace qfv::batch
