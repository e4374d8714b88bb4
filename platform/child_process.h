#pragma once
// Child programs (the acquisition program, the command shell): the terminal is handed to
// the child and taken back when it ends.
#include <optional>
#include <string>
#include <vector>

namespace qfv {

// Results that are not an exit status.
constexpr int kChildNotStarted = -1;  // not found, not executable, or the start failed
constexpr int kChildKilled = -2;      // ended by a signal

// Runs program with args (no shell between), waits for it and returns its exit status
// 0..255. A name without "/" is looked for in the current directory first when asked,
// then along PATH; in each directory the exact name first, then the name in any case.
// The front end is suspended while the child runs; SIGINT and SIGQUIT do not reach this
// process meanwhile.
int runChildProgram(const std::string& program, const std::vector<std::string>& args,
                    bool currentDirFirst);

// The interactive command shell: COMSPEC, else SHELL, else /bin/sh (the first of them that
// names a program that can be run), without arguments. Returns as runChildProgram.
int runCommandShell();

// The file runChildProgram would run, if there is one.
std::optional<std::string> findProgram(const std::string& program, bool currentDirFirst);
// The shell runCommandShell would run.
std::string commandShellPath();

}  // namespace qfv
