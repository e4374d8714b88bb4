#pragma once
// "qfv fit --json": one document for the whole series, laid out as app/fit_json.schema.json
// describes it.
#include <string>
#include <vector>

#include "job/spectrum_job.h"
#include "dialogs/working_forms.h"

namespace qfv::batch {

struct SeriesJson {
  std::string tmatrix;
  std::vector<std::string> parameterNames;  // full index order
  std::vector<std::string> files;           // as given on the command line
  std::vector<std::vector<std::string>> warnings;  // per spectrum
  std::string model;  // the site model's file, in place of the T-matrix
  bool statisticalErrors = false;  // "error" is the statistical one; both are given beside it
};

// The document, indented, ending with a line end.
std::string seriesJson(const SeriesJson& series, const std::vector<SpectrumOutcome>& outcomes);

}  // namespace qfv::batch
