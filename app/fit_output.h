#pragma once
// What "qfv fit" shows of its outcomes: a line a spectrum, the table, the progress line.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "job/number_text.h"
#include "job/spectrum_job.h"
#include "dialogs/working_forms.h"

namespace qfv::batch {

// The line of one spectrum on standard output.
std::string outcomeLine(const std::string& file, const SpectrumOutcome& o, const std::vector<std::string>& names);

// An outcome's status in the tables, one of "converged", "errors undefined" (converged, but
// not every free value has an error), "not converged" and "error"; and why, when it is not
// "converged" (empty otherwise).
const char* statusName(const SpectrumOutcome& o);
std::string statusReason(const SpectrumOutcome& o);

// The table: a header row, then a row a spectrum: file, the metadata columns (their values
// given in the columns' order), title, status, reason, the fit's numbers, each value NAME with
// NAME_error (empty when fixed, nan when undefined) and NAME_fixed (1 or 0), then each site's
// SITE_area, SITE_area_error, SITE_fraction and SITE_fraction_error.
std::vector<std::string> csvColumns(const std::vector<std::string>& names, const std::vector<std::string>& sites = {},
                                    const std::vector<std::string>& metadataColumns = {});
std::string csvHeader(const std::vector<std::string>& names, const std::vector<std::string>& sites = {},
                      const std::vector<std::string>& metadataColumns = {});
std::string csvRow(const std::string& file, const SpectrumOutcome& o, size_t parameterCount, size_t siteCount = 0,
                   const std::vector<std::string>& metadataFields = {});

// A site model's last columns: the information criteria, the runs test's p, the values on a
// bound and the fit's warnings (each list joined by "; "); the fields begin with their comma.
// Then, when asked, each bootstrapped quantity's scatter and 16 and 84 % points (NAME_bootstrap_scatter,
// NAME_p16, NAME_p84, a blank in NAME as "_"), and the likelihood profile's interval.
std::string modelCsvHeader(const std::vector<std::string>& bootstrapNames = {}, bool profile = false);
std::string modelCsvFields(const SpectrumOutcome& o, const std::vector<std::string>& names,
                           const std::vector<std::string>& bootstrapNames = {}, bool profile = false);

// "done / total, elapsed, current file" on one line of a terminal, rewritten in place.
class ProgressLine {
 public:
  ProgressLine(std::FILE* terminal, size_t total);
  void show(size_t done, const std::string& current);
  // Takes the line away (before other output, and at the end).
  void clear();

 private:
  std::FILE* out_;
  size_t total_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace qfv::batch
