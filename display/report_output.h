#pragma once
// Where one report goes and the formatted writes to it.
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

enum class ReportDestination { kScreen, kPrinter, kFile };

class ReportOutput {
 public:
  ReportOutput(io::Unit& unit, ReportDestination destination, Session& session)
      : unit_(unit), destination_(destination), session_(session) {}
  // The records of the format for the items; with advance false the last stays open.
  void write(std::string_view format, const std::vector<io::FormatItem>& items = {}, bool advance = true);
  ReportDestination destination() const { return destination_; }
  // The session the report is of.
  Session& session() const { return session_; }

 private:
  io::Unit& unit_;
  ReportDestination destination_;
  Session& session_;
};

// A real field of width w, or w asterisks when the value is not defined.
io::FormatItem realOrStars(bool defined, float value, int w);

// The whole report but its closing page mark, dated as given: header, the fit statistics of a
// done fit, parameters, and the correlations of a done fit.
void writeReportBody(ReportOutput& out, const std::string& date, const std::string& time);
// The parts of the report after the header, in their order.
void writeFitStatistics(ReportOutput& out);
void writeParameters(ReportOutput& out);
void writeCorrelations(ReportOutput& out);

}  // namespace qfv
