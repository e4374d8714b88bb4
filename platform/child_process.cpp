/*
 * Finds a program file and runs it as a child on the same terminal, waiting for its end. Both run
 * functions settle the path first and then go through runFile, which suspends the front end,
 * forks, executes and waits. A pipe between the two processes tells a failed start from a program
 * that ended with a status of its own. Afterwards the signal handling, the terminal and the front
 * end are restored in that order.
 */
#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "platform/pc.h"

namespace qfv {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // Directories can carry execute permission too, hence the test for a regular file.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string joinDir(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return "./" + name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The program in one directory: the exact name, else a name that differs only in case
// (DOS names are not case sensitive).
std::optional<std::string> findInDirectory(const std::string& dir, const std::string& name) {
  std::string exact = joinDir(dir, name);
  if (isExecutableFile(exact)) return exact;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(d)) {
    // The directory's own spelling goes into the candidate, and a match that cannot be executed
    // does not end the search.
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    std::string candidate = joinDir(dir, entry->d_name);
    if (isExecutableFile(candidate)) {
      found = candidate;
      break;
    }
  }
  closedir(d);
  return found;
}

std::vector<std::string> searchPath() {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> dirs;
  size_t start = 0;
  for (;;) {
    // "/bin::/usr/bin" gives "/bin", "" and "/usr/bin"; a PATH that is set but empty gives the
    // single entry "".
    size_t colon = list.find(':', start);
    // An empty entry is the current directory, as for any shell.
    dirs.push_back(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return dirs;
}

// Takes the terminal back for this process when a child (a shell with job control) left
// another process group in the foreground.
void reclaimTerminal() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground == -1 || foreground == getpgrp()) return;
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Setting the foreground group from a background group raises SIGTTOU, which would stop this
  // process by default; ignoring it lets the call go through.
  sigaction(SIGTTOU, &ignore, &previous);
  tcsetpgrp(STDIN_FILENO, getpgrp());
  sigaction(SIGTTOU, &previous, nullptr);
}

int runFile(const std::string& path, const std::string& argv0, const std::vector<std::string>& args) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> words{argv0};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings inside words, so words must not change from here until the
  // exec.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  FrontEnd* frontEnd = pc().frontEnd;
  if (frontEnd != nullptr) frontEnd->suspend();
  std::fflush(nullptr);
  // Noted before the fork, so that a process that was not in the foreground does not seize the
  // terminal afterwards.
  bool wasForeground = tcgetpgrp(STDIN_FILENO) == getpgrp();

  // The child owns the keyboard: its Ctrl-C and Ctrl-\ must not end this program.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  int result = kChildNotStarted;
  int report[2];
  // Close-on-exec makes the pipe the start signal: a successful exec closes the child's write end
  // and the parent reads 0 bytes, while a failed one sends errno as a whole int.
  if (pipe2(report, O_CLOEXEC) == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      // Ignored signals and the signal mask both survive an exec, so the child puts back the
      // earlier handling and unblocks everything before it starts the program.
      sigaction(SIGINT, &oldInt, nullptr);
      sigaction(SIGQUIT, &oldQuit, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      close(report[0]);
      execv(path.c_str(), argv.data());
      // Tell the parent why the program did not start; exit code 127 alone would be ambiguous.
      int error = errno;
      ssize_t written = write(report[1], &error, sizeof error);
      (void)written;
      _exit(127);
    }
    // The parent's own copy of the write end must go, or the read below would never see the end of
    // the pipe.
    close(report[1]);
    if (pid > 0) {
      int error = 0;
      ssize_t got;
      do {
        got = read(report[0], &error, sizeof error);
      } while (got < 0 && errno == EINTR);
      int status = 0;
      pid_t waited;
      do {
        // Waited for even when the exec failed, so that no zombie process remains.
        waited = waitpid(pid, &status, 0);
      } while (waited < 0 && errno == EINTR);
      if (got == static_cast<ssize_t>(sizeof error) || waited != pid) result = kChildNotStarted;
      else if (WIFEXITED(status)) result = WEXITSTATUS(status);
      else result = kChildKilled;
    }
    close(report[0]);
  }

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (wasForeground) reclaimTerminal();
  if (frontEnd != nullptr) frontEnd->resume();
  return result;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& program, bool currentDirFirst) {
  if (program.empty()) return std::nullopt;
  // A name with a slash is taken as a path as it stands: no search and no match in another case.
  if (program.find('/') != std::string::npos) {
    if (isExecutableFile(program)) return program;
    return std::nullopt;
  }
  if (currentDirFirst) {
    if (auto found = findInDirectory(".", program)) return found;
  }
  for (const std::string& dir : searchPath()) {
    if (auto found = findInDirectory(dir, program)) return found;
  }
  return std::nullopt;
}

std::string commandShellPath() {
  for (const char* variable : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    // The value may be a bare name, which is then looked up along PATH; one that leads to no
    // executable file falls through to the next variable.
    if (auto found = findProgram(value, false)) return *found;
  }
  return "/bin/sh";
}

int runChildProgram(const std::string& program, const std::vector<std::string>& args,
                    bool currentDirFirst) {
  std::optional<std::string> path = findProgram(program, currentDirFirst);
  if (!path) return kChildNotStarted;
  // The child sees the name as the caller gave it in argv[0], not the path that was found.
  return runFile(*path, program, args);
}

int runCommandShell() {
  std::string shell = commandShellPath();
  return runFile(shell, shell, {});
}

}  // namespace qfv
