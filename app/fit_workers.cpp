#include "app/fit_workers.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/stop_signals.h"

namespace qfv::batch {

namespace {

namespace fs = std::filesystem;

std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// Floats travel as their bits, so the parent gets exactly what the child computed.
std::string bits(float v) {
  uint32_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  char s[16];
  std::snprintf(s, sizeof s, "%08x", u);
  return s;
}

bool fromBits(const std::string& s, float& v) {
  if (s.size() != 8 || s.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  const uint32_t u = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
  std::memcpy(&v, &u, sizeof v);
  return true;
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  size_t index = 0;
  std::string record;
};

void writeAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

[[noreturn]] void runChild(const FitSettings& settings, const std::string& spectrum, const std::vector<std::string>& start,
                           const std::string& scratch, int fd) {
  workerSignals();
  SpectrumOutcome outcome;
  try {
    std::error_code ec;
    if (!fs::create_directory(scratch, ec))
      outcome.message = "the private directory " + scratch + " cannot be made: " + ec.message();
    else
      outcome = fitSpectrum(settings, spectrum, start, scratch);
  } catch (const std::exception& e) {
    outcome = SpectrumOutcome{};
    outcome.message = std::string("the fit failed: ") + e.what();
  }
  writeAll(fd, encodeOutcome(outcome));
  ::close(fd);
  ::_exit(0);
}

SpectrumOutcome ended(Worker& w) {
  int status = 0;
  while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
  }
  SpectrumOutcome outcome;
  if (decodeOutcome(w.record, outcome)) return outcome;
  outcome = SpectrumOutcome{};
  if (WIFSIGNALED(status)) outcome.message = "the fit process was ended by signal " + std::to_string(WTERMSIG(status));
  else outcome.message = "the fit process ended without a result";
  return outcome;
}

}  // namespace

std::string encodeOutcome(const SpectrumOutcome& o) {
  std::ostringstream out;
  out << "status " << static_cast<int>(o.status) << "\n";
  out << "message " << oneLine(o.message) << "\n";
  out << "warning " << oneLine(o.warning) << "\n";
  out << "iterations " << o.iterations << "\n";
  out << "statistics " << bits(o.chiSquare) << " " << bits(o.reducedChiSquare) << " " << bits(o.misfit) << " "
      << bits(o.misfitError) << "\n";
  out << "values " << o.values.size();
  for (float v : o.values) out << " " << bits(v);
  out << "\nerrors " << o.errors.size();
  for (float v : o.errors) out << " " << bits(v);
  out << "\nfixed " << o.fixed.size();
  for (bool f : o.fixed) out << (f ? " 1" : " 0");
  out << "\ndetails " << encodeDetails(o.details) << "\nend\n";
  return out.str();
}

bool decodeOutcome(const std::string& record, SpectrumOutcome& o) {
  std::istringstream in(record);
  std::string tag, rest;
  int status = -1;
  if (!(in >> tag >> status) || tag != "status" || status < 0 || status > 2) return false;
  o.status = static_cast<FitStatus>(status);
  in.ignore(1);
  auto textLine = [&](const char* want, std::string& into) {
    std::string line;
    if (!std::getline(in, line) || line.rfind(std::string(want) + " ", 0) != 0) return false;
    into = line.substr(std::strlen(want) + 1);
    return true;
  };
  if (!textLine("message", o.message) || !textLine("warning", o.warning)) return false;
  if (!(in >> tag >> o.iterations) || tag != "iterations") return false;
  std::string a, b, c, d;
  if (!(in >> tag >> a >> b >> c >> d) || tag != "statistics" || !fromBits(a, o.chiSquare) ||
      !fromBits(b, o.reducedChiSquare) || !fromBits(c, o.misfit) || !fromBits(d, o.misfitError))
    return false;
  for (auto [name, list] : {std::pair<const char*, std::vector<float>*>{"values", &o.values}, {"errors", &o.errors}}) {
    size_t n = 0;
    if (!(in >> tag >> n) || tag != name || n > 1000) return false;
    list->assign(n, 0.0f);
    for (float& v : *list)
      if (!(in >> a) || !fromBits(a, v)) return false;
  }
  size_t n = 0;
  if (!(in >> tag >> n) || tag != "fixed" || n > 1000) return false;
  o.fixed.assign(n, false);
  for (size_t k = 0; k < n; ++k) {
    int f = 0;
    if (!(in >> f) || (f != 0 && f != 1)) return false;
    o.fixed[k] = f == 1;
  }
  in.ignore(1);
  std::string details;
  if (!textLine("details", details) || !decodeDetails(details, o.details)) return false;
  return (in >> tag) && tag == "end";
}

bool fitInWorkers(const FitSettings& settings, const std::vector<std::string>& spectra, int parallel,
                  const StartValuesFor& startFor, const OutcomeDone& done, const ProgressShown& progress) {
  StopSignalGuard stopSignals;
  // The private directories hold links and the working copy of the T-matrix only; in memory
  // (where there is such a file system) the working copy's flush to disc costs nothing.
  const char* tmp = std::getenv("TMPDIR");
  const bool shm = ::access("/dev/shm", W_OK | X_OK) == 0;
  std::error_code ec;
  std::string where;
  if (tmp && *tmp) {
    // The workers see the directory by its full name whatever the current directory.
    where = fs::absolute(tmp, ec).lexically_normal().string();
    if (!where.empty() && where.size() > 1 && where.back() == '/') where.pop_back();
  } else {
    where = shm ? "/dev/shm" : "/tmp";
  }
  const std::string base = where + "/qfv-fit-XXXXXX";
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  const char* runDir = ::mkdtemp(name.data());
  if (!runDir) {
    std::string why = std::strerror(errno);
    if (tmp && *tmp) why = "TMPDIR is " + std::string(tmp) + ": " + why;
    for (size_t i = 0; i < spectra.size(); ++i) {
      SpectrumOutcome o;
      o.message = "no private directory for the fit can be made in " + where + " (" + why + ")";
      done(i, o);
    }
    return stopSignal() == 0;
  }

  std::vector<Worker> running;
  std::map<size_t, SpectrumOutcome> finished;
  size_t next = 0, delivered = 0;
  const size_t total = spectra.size();
  parallel = std::max(1, parallel);

  // Stop signals wait while workers are started and results delivered, and arrive only in
  // the poll below; a worker takes them over in a state of its own.
  blockStopSignals(true);
  sigset_t unblocked;
  ::sigprocmask(SIG_SETMASK, nullptr, &unblocked);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGQUIT}) sigdelset(&unblocked, sig);
  while (delivered < total && !stopSignal()) {
    while (static_cast<int>(running.size()) < parallel && next < total && !stopSignal()) {
      const std::vector<std::string> start = startFor(next);
      int fds[2];
      pid_t pid = -1;
      if (::pipe(fds) == 0) {
        std::fflush(nullptr);
        const std::string scratch = std::string(runDir) + "/" + std::to_string(next);
        pid = ::fork();
        if (pid == 0) {
          ::close(fds[0]);
          for (const Worker& w : running) ::close(w.fd);
          runChild(settings, spectra[next], start, scratch, fds[1]);
        }
        ::close(fds[1]);
        if (pid < 0) ::close(fds[0]);
      }
      if (pid < 0) {
        // Without a process to spare, the running ones finish first; without any, this
        // spectrum cannot be fitted.
        if (running.empty()) {
          SpectrumOutcome o;
          o.message = "no process can be started for the fit";
          finished[next++] = o;
        }
        break;
      }
      running.push_back({pid, fds[0], next, {}});
      progress(delivered, next);
      ++next;
    }

    if (!running.empty()) {
      std::vector<pollfd> fds;
      for (const Worker& w : running) fds.push_back({w.fd, POLLIN, 0});
      if (::ppoll(fds.data(), fds.size(), nullptr, &unblocked) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (size_t k = running.size(); k-- > 0;) {
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Worker& w = running[k];
        char buf[4096];
        const ssize_t n = ::read(w.fd, buf, sizeof buf);
        if (n > 0) {
          w.record.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        ::close(w.fd);
        finished[w.index] = ended(w);
        fs::remove_all(std::string(runDir) + "/" + std::to_string(w.index), ec);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    while (finished.count(delivered)) {
      done(delivered, finished[delivered]);
      finished.erase(delivered);
      ++delivered;
      progress(delivered, next == 0 ? 0 : next - 1);
    }
  }

  // A worker's SIGTERM removes the save it was writing; its directory goes with the run's.
  for (Worker& w : running) ::kill(w.pid, SIGTERM);
  for (Worker& w : running) {
    ::close(w.fd);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  fs::remove_all(runDir, ec);
  blockStopSignals(false);
  return stopSignal() == 0;
}

}  // namespace qfv::batch
