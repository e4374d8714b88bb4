#include "app/stop_signals.h"
#include "dialogs/working_forms.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/pending_file.h"

namespace qfv::batch {

namespace {

constexpr std::array<int, 6> kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGQUIT};

volatile sig_atomic_t gStop = 0;
int gDepth = 0;

void record(int sig) {
  if (gStop == 0) gStop = sig;
}

void onTermInWorker(int sig) {
  removePendingFiles();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

StopSignalGuard::StopSignalGuard() {
  static_assert(kStopSignals.size() == std::tuple_size_v<decltype(previous_)>);
  if (gDepth++ == 0) gStop = 0;
  for (size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = record;
    sigemptyset(&action.sa_mask);
    ::sigaction(kStopSignals[i], &action, nullptr);
  }
}

StopSignalGuard::~StopSignalGuard() {
  --gDepth;
  for (size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
}

int stopSignal() { return gStop; }

const char* stopSignalName(int sig) {
  static char text[64];
  const char* abbrev = ::sigabbrev_np(sig);
  std::snprintf(text, sizeof text, "SIG%s (%s)", abbrev ? abbrev : "?", ::strsignal(sig));
  return text;
}

void blockStopSignals(bool block) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  ::sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void workerSignals() {
  for (int sig : kStopSignals) ::signal(sig, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = onTermInWorker;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  // A parent killed outright cannot stop its workers: they stop themselves.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::raise(SIGTERM);
  blockStopSignals(false);
}

void endBySignal(int sig) {
  const struct rlimit noCore {0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::signal(sig, SIG_DFL);
  blockStopSignals(false);
  ::raise(sig);
  ::_exit(128 + sig);  // only if the signal was ignored from the start
}

}  // namespace qfv::batch
