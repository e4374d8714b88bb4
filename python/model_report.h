#pragma once
// The text report of a site-model fit, as a notebook prints it: what was fitted and how, the
// statistics, every value with its error, the sites' areas and fractions, the distributions.
#include <string>
#include <vector>

#include "job/spectrum_job.h"

namespace qfv::python {

struct ModelReportRequest {
  const batch::SpectrumOutcome* outcome = nullptr;
  std::vector<std::string> names;  // of outcome.values, in order
  std::string modelTitle, method, spectrumName;
  std::string date, time;  // as the report shows them
};

// Lines end in a newline; numbers are rounded to the second significant digit of their error
// and given in full (shortest single-precision form) beside it.
std::string siteModelReport(const ModelReportRequest& request);

}  // namespace qfv::python
