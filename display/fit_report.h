#pragma once
// The fit report of a session as text or a file, and the pieces of it that are worth
// checking alone.
#include <cstdint>
#include <string>

#include "state/state.h"

namespace qfv {

// Three I2 fields separated by ":", e.g. " 5: 3:26"; a year shows its last two digits.
std::string reportDate(int32_t year, int32_t month, int32_t day);
std::string reportTime(int32_t hour, int32_t minute, int32_t second);

// The chi-square and misfit on the sinusoidal velocity scale. They are stored in the fit
// result (an undefined value as 0.0) and tell which of them are defined: the reduced
// chi-square and its deviation need degrees of freedom, the misfit a background chi-square
// other than the degrees of freedom, its error also a chi-square other than them.
struct SinusoidalStatistics {
  float chiSquare = 0.0f;            // S1, model against counts
  float backgroundChiSquare = 0.0f;  // S2, background against counts
  bool reducedDefined = false;
  bool deviationDefined = false;
  bool misfitDefined = false;
  bool misfitErrorDefined = false;
};
SinusoidalStatistics computeSinusoidalStatistics(Session& session);

// FIT F6 to a file: the report of a session as the report file holds it (CR LF line ends),
// dated as given (reportDate, reportTime).
std::string fitReportText(Session& session, const std::string& date, const std::string& time);

struct ReportRequest {
  std::string path;  // the report file, written whole or not at all (a link there replaced); empty: the text alone
};
struct ReportOutcome {
  bool ok = false;
  std::string text;
  std::string message;  // why the file was not written
};
// FIT F6 to a file, dated now.
ReportOutcome writeReport(Session& session, const ReportRequest& request);

}  // namespace qfv
