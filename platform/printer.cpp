#include "platform/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/child_process.h"
#include "platform/dos_drives.h"

namespace qfv {

namespace {

constexpr const char* kSettings[kPrinterPorts] = {"QFV_LPT1", "QFV_LPT2"};
constexpr const char* kDefaultFiles[kPrinterPorts] = {"LPT1.PRN", "LPT2.PRN"};

std::string trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// The program a shell command starts: its first word after any VAR=value assignments.
std::string commandProgram(const std::string& command) {
  std::istringstream words(command);
  std::string word;
  while (words >> word) {
    size_t eq = word.find('=');
    if (eq != std::string::npos && eq > 0 && word.find('/') > eq) continue;
    if (word.size() >= 2 && (word.front() == '\'' || word.front() == '"') && word.back() == word.front())
      word = word.substr(1, word.size() - 2);
    return word;
  }
  return {};
}

bool fileWritable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
  if (errno != ENOENT) return false;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}

bool writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool appendToFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data);
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Waits for the child until the deadline; false when it is still running then.
bool reapedBefore(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      status = -1;
      return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// Runs the command through the shell with data on its standard input (an unlinked temporary
// file, so a spooler that does not read it cannot block or break this process) and its
// output discarded, as it must not write over the program's screen. A spooler still running
// at the time limit (hung, or stopped) is killed with everything it started, and reaped.
bool handToSpooler(const std::string& command, std::string_view data) {
  std::FILE* tmp = std::tmpfile();
  if (tmp == nullptr) return false;
  const int in = fileno(tmp);
  bool ok = writeAll(in, data) && ::lseek(in, 0, SEEK_SET) == 0;
  if (!ok) {
    std::fclose(tmp);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(spoolerTimeoutSeconds()));
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A process group of its own, so that the time limit reaches the spooler's children too.
    ::setpgid(0, 0);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(in, STDIN_FILENO);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::fclose(tmp);
  if (pid < 0) return false;
  ::setpgid(pid, pid);  // also here: the child may not have run yet
  int status = 0;
  if (!reapedBefore(pid, deadline, status)) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

double spoolerTimeoutSeconds() {
  const char* value = std::getenv("QFV_SPOOLER_TIMEOUT");
  if (value == nullptr) return kDefaultSpoolerTimeoutSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(value, &end);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  if (end == value || end == nullptr || *end != '\0' || !(seconds > 0.0) || seconds > kMaxSpoolerTimeoutSeconds)
    return kDefaultSpoolerTimeoutSeconds;
  return seconds;
}

PrinterDestination printerDestination(int port) {
  PrinterDestination d;
  if (port < 0 || port >= kPrinterPorts) return d;
  const char* value = std::getenv(kSettings[port]);
  std::string setting = value ? trimmed(value) : std::string();
  if (setting.empty()) {
    if (auto path = dosDrives().resolve(kDefaultFiles[port])) {
      d.kind = PrinterDestination::Kind::kFile;
      d.target = *path;
    }
    return d;
  }
  if (setting.front() == '|') {
    d.target = trimmed(std::string_view(setting).substr(1));
    if (!d.target.empty()) d.kind = PrinterDestination::Kind::kSpooler;
    return d;
  }
  d.kind = PrinterDestination::Kind::kFile;
  d.target = setting;
  return d;
}

bool printerReady(int port) {
  const PrinterDestination d = printerDestination(port);
  switch (d.kind) {
    case PrinterDestination::Kind::kFile:
      return fileWritable(d.target);
    case PrinterDestination::Kind::kSpooler:
      return findProgram(commandProgram(d.target), false).has_value();
    case PrinterDestination::Kind::kNone:
      break;
  }
  return false;
}

bool sendToPrinter(int port, std::string_view data) {
  if (!printerReady(port)) return false;
  const PrinterDestination d = printerDestination(port);
  if (d.kind == PrinterDestination::Kind::kFile) return appendToFile(d.target, data);
  return handToSpooler(d.target, data);
}

bool sendFileToPrinter(int port, const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) return false;
  return sendToPrinter(port, data.str());
}

}  // namespace qfv
