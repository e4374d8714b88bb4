#pragma once
// The built program run under a memory and time limit, so that a regression fails its test
// instead of filling the machine, with the most memory it held.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"

namespace qfv::test {

struct BoundedRun : QfvRun {
  long peakKb = 0;  // the most resident memory of the program (and the shell around it)
};

// The sanitizers reserve terabytes of address space, so there only the peak is checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif

inline BoundedRun runQfvBounded(const Workspace& ws, const std::string& args, long memoryKb = 1 << 20,
                                int seconds = 30) {
  std::string command = "cd '" + ws.dir() + "' && ";
  if (kAddressLimitWorks) command += "ulimit -v " + std::to_string(memoryKb) + " && ";
  command += "timeout -s KILL " + std::to_string(seconds) + " '" QFV_BINARY_DIR "/qfv' " + args +
             " >run.out 2>run.err </dev/null";
  BoundedRun r;
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &raw, 0, &usage) == pid) {
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.peakKb = usage.ru_maxrss;
  }
  r.out = ws.read("run.out");
  r.err = ws.read("run.err");
  return r;
}

}  // namespace qfv::test
