#pragma once
// A spectrum's metadata in what qfv fit writes: the options that give it, its text on a
// spectrum's line, and the tidy table of a series (a row a spectrum and value).
#include <string>
#include <vector>

#include "app/fit_options.h"
#include "job/spectrum_job.h"
#include "spectrum/metadata.h"

namespace qfv::batch {

// The sources --metadata and --metadata-from-name give; empty, or what is wrong.
std::string metadataSources(const FitOptions& options, metadata::Sources& sources);

// "temperature 300, field 0", as a spectrum's line ends with it (control characters shown as '?').
std::string metadataText(const metadata::Values& values);

// Empty, or what is wrong when a metadata column takes the name of one of `table`'s own
// columns (`own`): the table would hold two columns of one name.
std::string metadataColumnClash(const metadata::Sources& sources, const std::vector<std::string>& own,
                                const std::string& table);

// The same for the tidy table.
std::string tidyColumnClash(const metadata::Sources& sources);

// A spectrum's values in the order of the columns, empty where it has none.
std::vector<std::string> metadataFields(const std::vector<std::string>& columns, const metadata::Values& values);

// The tidy table of a series of fits: spectrum, the metadata columns, name, value, error,
// fixed, at_bound, status; numbers only (an empty error where there is none, fixed and at_bound
// 1 or 0). lower and upper, when not empty, bound each value by its index.
struct TidyInput {
  const std::vector<std::string>& files;
  const std::vector<std::string>& names;
  const std::vector<SpectrumOutcome>& outcomes;
  const std::vector<metadata::Values>& metadata;
  std::vector<double> lower, upper;
};
std::string tidyTable(const TidyInput& in);

}  // namespace qfv::batch
