// The report's routing: the device chosen, the printer waited for, the report written to the
// working session's destination and the screen's key wait.
#include "dialogs/fit_report_dialog.h"
#include "dialogs/working_forms.h"

#include <memory>
#include <string>

#include "console/bios.h"
#include "dos/dos_devices.h"
#include "console/messages.h"
#include "state/state.h"
#include "display/fit_report.h"
#include "display/report_output.h"
#include "io/unit.h"
#include "platform/keys.h"

namespace qfv {

namespace {

constexpr int kReportFileUnit = 3;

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

}  // namespace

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
