// The fit report: header, fit statistics, parameters and correlations, to one destination.
#include "display/fit_report.h"

#include <memory>
#include <string>

#include "console/bios.h"
#include "dos/dos_devices.h"
#include "console/messages.h"
#include "app/commands.h"
#include "state/state.h"
#include "display/report_output.h"
#include "io/format.h"
#include "io/unit.h"
#include "platform/clock.h"
#include "platform/keys.h"

namespace qfv {

namespace {

constexpr int kReportFileUnit = 3;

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

// Asks until the printer is ready; false when the user gives up with Esc.
std::unique_ptr<io::Unit> waitForPrinter(int port) {
  for (;;) {
    int32_t status = 1;
    printerStatus(port, status);
    if (status == 0) {
      if (auto unit = openPrinter(port)) return unit;
    }
    clearScreen();
    beep();
    io::writeRecord(consoleUnits.outputUnit, " PRINTER IS NOT READY !");
    io::writeRecord(consoleUnits.outputUnit, " ESCAPE to QUIT print routine");
    if (readKey() == key::kEsc) return nullptr;
  }
}

void writeReportBody(ReportOutput& out, const std::string& date, const std::string& time) {
  writeHeader(out, date, time);
  if (out.session().flags.fitDone) writeFitStatistics(out);
  writeParameters(out);
  if (out.session().flags.fitDone) writeCorrelations(out);
}

}  // namespace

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
  o.ok = request.path.empty() || io::replaceFileAtomically(request.path, o.text);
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

void writeFitReport(int device) {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  getDate(year, month, day);
  getTime(hour, minute, second);
  const std::string date = reportDate(year, month, day);
  const std::string time = reportTime(hour, minute, second);

  if (device == -1 || device == -2) device = -device;
  // Only the screen, the two printers and the open report file are destinations; any other
  // device value, and the report file when none is open, shows the report on the screen.
  if (device < 0 || device > 3 || (device == 3 && !io::isConnected(kReportFileUnit))) device = 0;

  std::unique_ptr<io::Unit> printer;
  io::Unit* unit = nullptr;
  ReportDestination destination = ReportDestination::kScreen;
  if (device == 1 || device == 2) {
    printer = waitForPrinter(device - 1);
    if (!printer) return;
    unit = printer.get();
    destination = ReportDestination::kPrinter;
  } else if (device == 3) {
    unit = io::unit(kReportFileUnit);
    destination = ReportDestination::kFile;
  } else {
    unit = io::unit(consoleUnits.outputUnit);
    if (unit == nullptr) unit = &io::console();
  }

  ReportOutput out(*unit, destination, workingSession);
  writeReportBody(out, date, time);

  if (destination == ReportDestination::kScreen) {
    out.write("(/,1X,'Any key to continue')", {}, false);
    readKey();
  }
  out.write("('1')");
  if (printer && !printer->close()) {
    beep();
    messageAndWait(" PRINTER IS NOT READY !");
  }
}

}  // namespace qfv
