/*
 * Reads the clock into separate date and time values and offers a printer as a write-only unit.
 * Records gather in one string in memory, and closing the unit, directly or through its
 * destructor, sends that string as a single job.
 */
#include "dos/dos_devices.h"

#include <string>

#include "platform/clock.h"
#include "platform/printer.h"

namespace qfv {

namespace {

class PrinterUnit : public io::Unit {
 public:
  explicit PrinterUnit(int port) : port_(port) {}
  ~PrinterUnit() override { close(); }
  bool writeRecord(std::string_view record, bool advance) override {
    out_.append(record);
    // An unadvanced record leaves the line open: the next record continues it, or close() adds the
    // missing CR LF.
    open_ = !advance;
    if (advance) out_.append("\r\n");
    return true;
  }
  bool readRecord(std::string&) override { return false; }
  bool close() override {
    // A second close, such as the destructor's after a direct one, returns the first result and
    // prints nothing again.
    if (closed_) return ok_;
    closed_ = true;
    if (open_) out_.append("\r\n");
    ok_ = out_.empty() || sendToPrinter(port_, out_);
    return ok_;
  }

 private:
  int port_;
  std::string out_;
  bool open_ = false;
  bool closed_ = false;
  bool ok_ = true;
};

}  // namespace

void getDate(int32_t& year, int32_t& month, int32_t& day) {
  const ClockReading r = readClock();
  year = r.year;
  month = r.month;
  day = r.day;
}

void getTime(int32_t& hour, int32_t& minute, int32_t& second) {
  const ClockReading r = readClock();
  hour = r.hour;
  minute = r.minute;
  second = r.second;
}

std::unique_ptr<io::Unit> openPrinter(int port) {
  if (!printerReady(port)) return nullptr;
  return std::make_unique<PrinterUnit>(port);
}

}  // namespace qfv
