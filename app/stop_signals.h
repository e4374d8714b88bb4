#pragma once
#include <signal.h>

#include <array>
// The signals that end qfv fit. While a guard lives each of them is only recorded, so the run
// can stop its workers and remove its files first; the program then ends by that signal.
namespace qfv::batch {

// Installs the recording handlers (a signal ignored from the start, as under nohup, stays
// ignored); the outermost guard also forgets a signal recorded before it.
class StopSignalGuard {
 public:
  StopSignalGuard();
  ~StopSignalGuard();
  StopSignalGuard(const StopSignalGuard&) = delete;
  StopSignalGuard& operator=(const StopSignalGuard&) = delete;

 private:
  std::array<struct sigaction, 6> previous_{};
};

// The first stop signal that arrived, or 0.
int stopSignal();
// "SIGINT (Interrupt)" and the like.
const char* stopSignalName(int sig);
// Blocks (or unblocks) every stop signal for this process.
void blockStopSignals(bool block);
// The signals in a worker: the parent alone decides when it stops, and ends it with SIGTERM,
// which removes the save it was writing and ends it.
void workerSignals();
// Ends the process by sig with its default action (without a core dump).
[[noreturn]] void endBySignal(int sig);

}  // namespace qfv::batch
