/*
 * Plays the analyser's side of a serial line through a pseudo-terminal. The constructor opens the
 * pair and puts the slave's path in the environment, tests then write and read on the non-blocking
 * master, and the destructor undoes the setup. The optional writer thread shares the master with
 * received(), so a test can collect answers while a long stream is still going out.
 */
#include "tests/support/serial_analyser.h"
#include "dialogs/working_forms.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "dos/bios_serial.h"
#include "platform/serial_port.h"

namespace qfv::test {

namespace {

const char* deviceVariable(int port) { return port == 0 ? "QFV_COM1" : "QFV_COM2"; }

// Writes everything, waiting while the line is full; false when stop is raised first.
bool writeAll(int fd, const std::string& bytes, const std::atomic<bool>* stop) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (stop && *stop) return false;
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // EAGAIN means a full line and EINTR a signal; both just lead to another try. The 20 ms limit
    // on poll makes the loop look at stop again even if nobody drains the line.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 20);
  }
  return true;
}

}  // namespace

PtyAnalyser::PtyAnalyser(int port, double secondsPerCount) : port_(port) {
  termios raw{};
  // Raw mode passes bytes unchanged: no echo, and no CR turned into LF.
  cfmakeraw(&raw);
  if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  path_ = ::ttyname(slave_);
  device_.emplace(deviceVariable(port_), path_);
  char scale[32];
  std::snprintf(scale, sizeof scale, "%g", secondsPerCount);
  scale_.emplace("QFV_SERIAL_TIMEOUT_SCALE", scale);
  closeSerialPorts();
  serialPorts().timeoutCounts = {1, 1};
}

PtyAnalyser::~PtyAnalyser() {
  // The flag must go up before the join, or a writer facing a full line would never end. The
  // descriptors are closed last because the thread still uses the master.
  stop_ = true;
  if (writer_.joinable()) writer_.join();
  closeSerialPorts();
  serialPorts().timeoutCounts = {1, 1};
  scale_.reset();
  device_.reset();
  ::close(slave_);
  ::close(master_);
}

void PtyAnalyser::send(const std::string& bytes) {
  if (!writeAll(master_, bytes, nullptr)) throw std::runtime_error("cannot write to the pseudo-terminal");
}

void PtyAnalyser::sendInBackground(std::string bytes) {
  // Assigning to a joinable std::thread ends the process, so the earlier stream must finish first.
  if (writer_.joinable()) writer_.join();
  writer_ = std::thread([this, bytes = std::move(bytes)] { writeAll(master_, bytes, &stop_); });
}

std::string PtyAnalyser::received(std::chrono::milliseconds wait) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    char buffer[256];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // The deadline is checked only after a read found nothing, so a wait of 0 still returns bytes
    // already there.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return out;
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

void PtyAnalyser::blockProgramOutput() { ::tcflow(slave_, TCOOFF); }

std::string ndLines(const float* counts, int count, int perLine) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i % perLine == 0) text += ":";
    char value[16];
    std::snprintf(value, sizeof value, "%9.0f", static_cast<double>(counts[i]));
    text += value;
    // Ten counts at eight per line give a line of eight and a line of two; the second test closes
    // the short one.
    if (i % perLine == perLine - 1 || i == count - 1) text += "\r";
  }
  return text;
}

}  // namespace qfv::test
