#pragma once
// The printers LPT1 and LPT2. Each maps to a destination set by QFV_LPT1 / QFV_LPT2: a host
// file path, or "|command" for a print spooler that gets the data on its standard input.
// Without a setting the data goes to LPT1.PRN / LPT2.PRN in the current DOS directory, so
// nothing sent to a printer is lost. A printer is a stream: a file destination is appended to.
#include <string>
#include <string_view>

namespace qfv {

constexpr int kPrinterPorts = 2;  // port 0 is LPT1, port 1 is LPT2

struct PrinterDestination {
  enum class Kind { kNone, kFile, kSpooler };
  Kind kind = Kind::kNone;
  std::string target;  // the host path, or the spooler's shell command
};

// Where the port's output goes; kNone for a port that does not exist or a setting of "|".
PrinterDestination printerDestination(int port);

// Ready when the destination can be written: a file that can be opened for appending (or
// created), a spooler whose program can be run.
bool printerReady(int port);

// How long a spooler may take over a report or picture before it is stopped and the
// printer counts as not ready: QFV_SPOOLER_TIMEOUT seconds (fractions allowed), else the
// default, which leaves a local or network spooler ample time to queue a job.
constexpr double kDefaultSpoolerTimeoutSeconds = 10.0;
constexpr double kMaxSpoolerTimeoutSeconds = 3600.0;
double spoolerTimeoutSeconds();

// Sends data to the port in one piece: appended to a file, or handed to the spooler, which
// must exit with status 0 within the time limit. False when the port is not ready or the hand-over failed.
bool sendToPrinter(int port, std::string_view data);
// The same for the contents of a host file (a screen print's image).
bool sendFileToPrinter(int port, const std::string& hostPath);

}  // namespace qfv
