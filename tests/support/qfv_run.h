#pragma once
// The built program run in a workspace directory, its output and exit status read back.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/workspace.h"

namespace qfv::test {

struct QfvRun {
  int status = -1;
  std::string out, err;
};

// The program with the arguments (already quoted for the shell) in the workspace directory.
inline QfvRun runQfv(const Workspace& ws, const std::string& args) {
  const std::string command = "cd '" + ws.dir() + "' && '" QFV_BINARY_DIR "/qfv' " + args + " >run.out 2>run.err </dev/null";
  QfvRun r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ws.read("run.out");
  r.err = ws.read("run.err");
  return r;
}

}  // namespace qfv::test
