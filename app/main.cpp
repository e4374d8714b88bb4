// qfv: the Mössbauer spectrum fitting program. Without arguments it runs the menus in the
// terminal; --script runs them on keys from a file (for tests and demonstrations).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/calibrate_command.h"
#include "app/compare_command.h"
#include "app/convert_command.h"
#include "dialogs/working_forms.h"
#include "app/fit_command.h"
#include "app/stop_signals.h"
#include "app/main_loop.h"
#include "platform/dos_drives.h"
#include "platform/pc.h"
#include "platform/script/script_front_end.h"
#include "platform/terminal/terminal_front_end.h"

namespace {

void usage() {
  std::puts(
      "Usage: qfv                 run the program in this terminal\n"
      "       qfv fit [options] SPECTRUM...\n"
      "                           fit a series of spectra with one T-matrix (qfv fit --help)\n"
      "       qfv calibrate [options] FOIL...\n"
      "                           the velocity scale from alpha-iron foils (qfv calibrate --help)\n"
      "       qfv convert SPECTRUM... --to asc|unf|counts|xy\n"
      "                           a spectrum of any format as one the menus read (qfv convert --help)\n"
      "       qfv compare [options] MODEL.toml MODEL.toml... SPECTRUM...\n"
      "                           site models fitted to each spectrum, and the one preferred (qfv compare --help)\n"
      "       qfv --script FILE   run it on the keys in FILE and print the last screen\n"
      "       qfv --help          this text");
}

std::string startDirectory() {
  char buf[4096];
  if (getcwd(buf, sizeof buf)) return buf;
  return ".";
}

int runScripted(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qfv: cannot read the key script %s\n", file);
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  qfv::ScriptFrontEnd fe(qfv::parseKeyScript(ss.str()));
  qfv::resetPc(&fe);
  try {
    qfv::ProgramExit e = qfv::runProgram();
    std::fputs(qfv::pc().screen.text().c_str(), stdout);
    qfv::resetPc(nullptr);
    return e.status;
  } catch (const qfv::ScriptExhausted& e) {
    std::fprintf(stderr, "qfv: %s\n", e.what());
    qfv::resetPc(nullptr);
    return 3;
  }
}

int runInTerminal() {
  const std::string unusable = qfv::TerminalFrontEnd::unavailableReason();
  if (!unusable.empty()) {
    std::fprintf(stderr, "qfv: %s\n", unusable.c_str());
    return 2;
  }
  try {
    qfv::TerminalFrontEnd fe;
    qfv::resetPc(&fe);
    qfv::ProgramExit e = qfv::runProgram();
    qfv::resetPc(nullptr);
    fe.finish(e.farewell);
    return e.status;
  } catch (const qfv::TerminalLost&) {
    qfv::resetPc(nullptr);
    return 1;
  } catch (const std::exception& e) {
    qfv::resetPc(nullptr);
    std::fprintf(stderr, "qfv: %s\n", e.what());
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  qfv::dosDrives().reset(startDirectory());
  if (argc >= 2 && std::strcmp(argv[1], "fit") == 0) {
    const int status = qfv::runFitCommand({argv + 2, argv + argc});
    // Cleaned up: now end as the signal would have, so the caller sees what stopped the run.
    if (const int sig = qfv::batch::stopSignal()) qfv::batch::endBySignal(sig);
    return status;
  }
  if (argc >= 2 && std::strcmp(argv[1], "calibrate") == 0) {
    const int status = qfv::runCalibrateCommand({argv + 2, argv + argc});
    if (const int sig = qfv::batch::stopSignal()) qfv::batch::endBySignal(sig);
    return status;
  }
  if (argc >= 2 && std::strcmp(argv[1], "convert") == 0) return qfv::runConvertCommand({argv + 2, argv + argc});
  if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) {
    const int status = qfv::runCompareCommand({argv + 2, argv + argc});
    if (const int sig = qfv::batch::stopSignal()) qfv::batch::endBySignal(sig);
    return status;
  }
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage();
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--script") == 0) return runScripted(argv[2]);
  if (argc >= 2) {
    usage();
    return 2;
  }
  return runInTerminal();
}
