// A host tty as a COM port: raw mode, polled with time-outs, errors from the line discipline's
// marks and the driver's error counters.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/serial_port.h"

namespace qfv {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

class HostSerialDevice : public SerialDevice {
 public:
  HostSerialDevice(int fd, const termios& saved) : fd_(fd), saved_(saved) {
    haveCounts_ = ::ioctl(fd_, TIOCGICOUNT, &counts_) == 0;
  }
  ~HostSerialDevice() override {
    // Pending output is dropped so that closing never waits on a stalled line.
    ::tcflush(fd_, TCIOFLUSH);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
  }
  HostSerialDevice(const HostSerialDevice&) = delete;
  HostSerialDevice& operator=(const HostSerialDevice&) = delete;

  bool absent() const override { return gone_; }

  void configure(const LineSettings& settings) override {
    termios t{};
    if (gone_ || ::tcgetattr(fd_, &t) != 0) return;
    applyLineSettings(settings, t);
    ::tcsetattr(fd_, TCSANOW, &t);
    parity_ = settings.parity != 'N';
  }

  bool receive(std::chrono::milliseconds wait, uint8_t& ch, uint8_t& errors) override {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
      if (takeCharacter(ch, errors)) return true;
      if (gone_) return false;
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, remainingMs(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if (!fill()) return false;
    }
  }

  bool send(uint8_t ch, std::chrono::milliseconds wait) override {
    if (gone_) return false;
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
      ssize_t n = ::write(fd_, &ch, 1);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd p{fd_, POLLOUT, 0};
      int ready = ::poll(&p, 1, remainingMs(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
  }

  uint8_t lineStatus() override {
    if (gone_) return kLineTimeout;
    uint8_t status = 0;
    pollfd p{fd_, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0) {
      if (p.revents & POLLIN) status |= kLineDataReady;
      if (p.revents & POLLOUT) status |= kLineHoldingEmpty;
    }
    if (!input_.empty()) status |= kLineDataReady;
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued == 0) status |= kLineHoldingEmpty | kLineShiftEmpty;
    return status;
  }

  uint8_t modemStatus() override {
    int lines = 0;
    if (gone_ || ::ioctl(fd_, TIOCMGET, &lines) != 0) return 0;
    uint8_t status = 0;
    if (lines & TIOCM_CTS) status |= kModemCts;
    if (lines & TIOCM_DSR) status |= kModemDsr;
    if (lines & TIOCM_RNG) status |= kModemRing;
    if (lines & TIOCM_CD) status |= kModemCarrier;
    return status;
  }

  void setModemControl(bool dtr, bool rts) override {
    const int wanted = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    if (gone_ || !modemControl_ || wanted == modemLines_) return;
    const int all = TIOCM_DTR | TIOCM_RTS;
    const int on = wanted, off = all & ~wanted;
    bool ok = (on == 0 || ::ioctl(fd_, TIOCMBIS, &on) == 0) && (off == 0 || ::ioctl(fd_, TIOCMBIC, &off) == 0);
    // A pseudo-terminal has no modem lines; stop asking.
    if (!ok && (errno == ENOTTY || errno == EINVAL)) modemControl_ = false;
    modemLines_ = ok ? wanted : -1;
  }

 private:
  bool takeCharacter(uint8_t& ch, uint8_t& errors) {
    MarkedInput::Kind kind = MarkedInput::Kind::kPlain;
    if (!input_.next(ch, kind)) return false;
    errors = pendingErrors_;
    pendingErrors_ = 0;
    if (kind == MarkedInput::Kind::kBreak) errors |= kLineBreak;
    if (kind == MarkedInput::Kind::kError) errors |= markedErrors_ ? markedErrors_ : (parity_ ? kLineParity : kLineFraming);
    if (kind != MarkedInput::Kind::kPlain) markedErrors_ = 0;
    return true;
  }

  // Reads what the device holds; false when it has gone (hang-up, unplugged adapter).
  bool fill() {
    uint8_t buffer[512];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      gone_ = true;
      return false;
    }
    input_.append(buffer, static_cast<size_t>(n));
    readErrorCounters();
    return true;
  }

  // The driver's counters tell framing from parity errors and report overruns, which the
  // line discipline does not mark.
  void readErrorCounters() {
    if (!haveCounts_) return;
    serial_icounter_struct now{};
    if (::ioctl(fd_, TIOCGICOUNT, &now) != 0) return;
    if (now.frame != counts_.frame) markedErrors_ |= kLineFraming;
    if (now.parity != counts_.parity) markedErrors_ |= kLineParity;
    if (now.overrun != counts_.overrun || now.buf_overrun != counts_.buf_overrun) pendingErrors_ |= kLineOverrun;
    counts_ = now;
  }

  int fd_;
  termios saved_;
  MarkedInput input_;
  bool parity_ = false;
  bool gone_ = false;
  bool modemControl_ = true;
  int modemLines_ = -1;
  bool haveCounts_ = false;
  serial_icounter_struct counts_{};
  uint8_t markedErrors_ = 0;
  uint8_t pendingErrors_ = 0;
};

}  // namespace

std::unique_ptr<SerialDevice> openHostSerialDevice(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios saved{};
  if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return nullptr;
  }
  termios raw = saved;
  applyLineSettings(decodeLineParameters(0xE3), raw);
  ::tcsetattr(fd, TCSANOW, &raw);
  return std::make_unique<HostSerialDevice>(fd, saved);
}

}  // namespace qfv
