#include "platform/terminal/terminal_restore.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/pending_file.h"

namespace qfv::term {

namespace {

constexpr std::array<int, 9> kFatalSignals = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGSEGV,
                                              SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Only plain data here: the handler may run at any moment.
struct termios gModes;
volatile sig_atomic_t gModesSaved = 0;
volatile sig_atomic_t gArmed = 0;
char gReset[512];
size_t gResetLength = 0;
bool gInstalled = false;
struct sigaction gPrevious[kFatalSignals.size()];

void onFatalSignal(int sig) {
  // A save cut short leaves no temporary file; the file it was to replace is still whole.
  removePendingFiles();
  if (gArmed) {
    gArmed = 0;
    if (gResetLength > 0) {
      ssize_t ignored = write(STDOUT_FILENO, gReset, gResetLength);
      (void)ignored;
    }
    if (gModesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &gModes);
  }
  // The default action now, so the exit status tells which signal ended the program.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void rememberTerminalModes() {
  if (tcgetattr(STDIN_FILENO, &gModes) == 0) gModesSaved = 1;
}

void armTerminalRestore(const std::string& resetSequence) {
  gArmed = 0;
  gResetLength = std::min(resetSequence.size(), sizeof gReset);
  std::memcpy(gReset, resetSequence.data(), gResetLength);
  if (!gInstalled) {
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
      struct sigaction action {};
      action.sa_handler = onFatalSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_NODEFER;
      sigaction(kFatalSignals[i], nullptr, &gPrevious[i]);
      // A signal the program was started to ignore (nohup) stays ignored.
      if (gPrevious[i].sa_handler == SIG_IGN) continue;
      sigaction(kFatalSignals[i], &action, nullptr);
    }
    gInstalled = true;
  }
  gArmed = 1;
}

void disarmTerminalRestore() { gArmed = 0; }

void removeTerminalRestore() {
  gArmed = 0;
  if (!gInstalled) return;
  for (size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &gPrevious[i], nullptr);
  gInstalled = false;
}

}  // namespace qfv::term
