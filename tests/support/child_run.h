#pragma once
// The built program started as a child with its own signal defaults, in a workspace, its
// output to run.out and run.err there, and what it has used of the processor so far.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/workspace.h"

namespace qfv::test {

inline pid_t startQfv(const Workspace& ws, std::vector<std::string> args) {
  args.insert(args.begin(), "qfv");
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(ws.dir().c_str()) != 0) ::_exit(126);
    ::dup2(::open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(QFV_BINARY_DIR "/qfv", argv.data());
    ::_exit(127);
  }
  return pid;
}

// The processor time the process has used, in clock ticks (0 when it cannot be read).
inline long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), {});
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return utime + stime;
}

}  // namespace qfv::test
