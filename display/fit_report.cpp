// The fit report: header, fit statistics, parameters and correlations, to one destination.
#include "display/fit_report.h"

#include <memory>
#include <string>

#include "state/state.h"
#include "display/report_output.h"
#include "io/format.h"
#include "io/unit.h"
#include "platform/clock.h"

namespace qfv {

namespace {

std::string threeFields(int32_t a, int32_t b, int32_t c) {
  return io::formatI(a, 2) + ":" + io::formatI(b, 2) + ":" + io::formatI(c, 2);
}

// Records as a report file holds them.
class TextUnit : public io::Unit {
 public:
  bool writeRecord(std::string_view record, bool advance) override {
    text.append(record);
    if (advance) text.append("\r\n");
    return true;
  }
  bool readRecord(std::string&) override { return false; }
  std::string text;
};

void writeHeader(ReportOutput& out, const std::string& date, const std::string& time) {
  const SpectrumData& spectrum = out.session().spectrum;
  out.write("(/,/,' ************************* MOSSBAUER FIT REPOR','T ************************',/,"
            "6X,'Date     : ',A12,' Time : ',A12,/,/,"
            "6X,'File     : ',A64,/,6X,'Spectrum : ',A64,/,/,"
            "' **************************  QF/VELKAN ','v3.00 ****************************',/)",
            {date, time, spectrum.fileName.str(), spectrum.title.str().substr(0, 64)});
}

}  // namespace

void writeReportBody(ReportOutput& out, const std::string& date, const std::string& time) {
  writeHeader(out, date, time);
  if (out.session().flags.fitDone) writeFitStatistics(out);
  writeParameters(out);
  if (out.session().flags.fitDone) writeCorrelations(out);
}

std::string fitReportText(Session& session, const std::string& date, const std::string& time) {
  TextUnit unit;
  ReportOutput out(unit, ReportDestination::kFile, session);
  writeReportBody(out, date, time);
  out.write("('1')");
  return unit.text;
}

ReportOutcome writeReport(Session& session, const ReportRequest& request) {
  const ClockReading now = readClock();
  ReportOutcome o;
  o.text = fitReportText(session, reportDate(now.year, now.month, now.day), reportTime(now.hour, now.minute, now.second));
  o.ok = request.path.empty() || io::replaceFileAtomically(request.path, o.text, io::LinkRule::kReplace);
  if (!o.ok) o.message = "Failed to write file";
  return o;
}

std::string reportDate(int32_t year, int32_t month, int32_t day) {
  // Year minus 1900 stops fitting its two columns in 2000; the last two digits always do.
  return threeFields(day, month, ((year % 100) + 100) % 100);
}

std::string reportTime(int32_t hour, int32_t minute, int32_t second) { return threeFields(hour, minute, second); }

void ReportOutput::write(std::string_view format, const std::vector<io::FormatItem>& items, bool advance) {
  const std::vector<std::string> records = io::formatRecords(format, items);
  for (size_t k = 0; k < records.size(); ++k) unit_.writeRecord(records[k], k + 1 < records.size() || advance);
}

io::FormatItem realOrStars(bool defined, float value, int w) {
  if (defined) return value;
  return std::string(static_cast<size_t>(w), '*');
}

}  // namespace qfv
