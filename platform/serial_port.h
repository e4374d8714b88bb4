#pragma once
// The virtual PC's serial ports. COM1 and COM2 are host serial devices (QFV_COM1, QFV_COM2,
// else /dev/ttyS0, /dev/ttyS1), a byte stream, or absent; the BIOS line-parameter byte
// becomes termios settings; the BIOS data area keeps a time-out count for each port.
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace qfv {

// The 8250 line-status register bits, as the BIOS returns them in the high byte.
constexpr uint8_t kLineDataReady = 0x01;
constexpr uint8_t kLineOverrun = 0x02;
constexpr uint8_t kLineParity = 0x04;
constexpr uint8_t kLineFraming = 0x08;
constexpr uint8_t kLineBreak = 0x10;
constexpr uint8_t kLineHoldingEmpty = 0x20;
constexpr uint8_t kLineShiftEmpty = 0x40;
constexpr uint8_t kLineTimeout = 0x80;
constexpr uint8_t kLineErrors = kLineOverrun | kLineParity | kLineFraming | kLineBreak;

// The modem-status register bits (the low byte of an initialise or status call).
constexpr uint8_t kModemCts = 0x10;
constexpr uint8_t kModemDsr = 0x20;
constexpr uint8_t kModemRing = 0x40;
constexpr uint8_t kModemCarrier = 0x80;

struct LineSettings {
  int32_t baud = 0;
  char parity = 'N';  // 'N' none, 'O' odd, 'E' even
  int32_t stopBits = 1;
  int32_t dataBits = 8;
  bool operator==(const LineSettings&) const = default;
};

// The BIOS line-parameter byte: bits 7..5 baud rate, 4..3 parity, 2 stop bits, 1..0 length.
LineSettings decodeLineParameters(uint8_t byte);
// Raw mode with these settings: receiver on, modem lines ignored, no flow control, and
// characters received with a framing or parity error (or a break) marked in the input.
void applyLineSettings(const LineSettings& settings, termios& t);

// A tty's input with error marks (PARMRK): 377 377 is the byte 377, 377 0 0 a break,
// 377 0 c the character c received with an error.
class MarkedInput {
 public:
  enum class Kind { kPlain, kError, kBreak };
  void append(const uint8_t* bytes, size_t count) { bytes_.insert(bytes_.end(), bytes, bytes + count); }
  // The next complete character; false when nothing (or only the start of a mark) is buffered.
  bool next(uint8_t& ch, Kind& kind);
  bool empty() const { return bytes_.empty(); }

 private:
  std::deque<uint8_t> bytes_;
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // True for a port without a device behind it (never opened, or gone).
  virtual bool absent() const { return false; }
  virtual void configure(const LineSettings&) {}
  // Waits up to wait for a character; false on time-out. errors: its line-status error bits.
  virtual bool receive(std::chrono::milliseconds wait, uint8_t& ch, uint8_t& errors) = 0;
  // Hands one character to the device within wait; false when it cannot be written in time.
  virtual bool send(uint8_t ch, std::chrono::milliseconds wait) = 0;
  virtual uint8_t lineStatus() = 0;
  virtual uint8_t modemStatus() { return 0; }
  virtual void setModemControl(bool dtr, bool rts) {
    (void)dtr;
    (void)rts;
  }
};

// A port with nothing behind it: a receive waits as on a silent line, then times out;
// everything else answers at once with a time-out.
class AbsentSerialDevice : public SerialDevice {
 public:
  bool absent() const override { return true; }
  bool receive(std::chrono::milliseconds wait, uint8_t&, uint8_t&) override;
  bool send(uint8_t, std::chrono::milliseconds) override { return false; }
  uint8_t lineStatus() override { return kLineTimeout; }
};

// A device fed from bytes (tests, fuzzing): they arrive in order without waiting, then
// every receive times out; what the program sends is kept.
class StreamSerialDevice : public SerialDevice {
 public:
  explicit StreamSerialDevice(std::string input) : input_(std::move(input)) {}
  bool receive(std::chrono::milliseconds, uint8_t& ch, uint8_t& errors) override;
  bool send(uint8_t ch, std::chrono::milliseconds) override {
    sent_.push_back(static_cast<char>(ch));
    return true;
  }
  uint8_t lineStatus() override;
  const std::string& sent() const { return sent_; }

 private:
  std::string input_;
  size_t next_ = 0;
  std::string sent_;
};

// The host device at path as a raw serial line; nullptr when it cannot be opened as a tty.
std::unique_ptr<SerialDevice> openHostSerialDevice(const std::string& path);

// QFV_COM1 / QFV_COM2, else /dev/ttyS0 / /dev/ttyS1 (port 0 is COM1).
std::string comDevicePath(int port);
// The wait of one BIOS time-out count: one second times QFV_SERIAL_TIMEOUT_SCALE (tests
// shorten it); a count of 0 does not wait.
std::chrono::milliseconds serialTimeout(int count);

struct SerialPorts {
  static constexpr int kCount = 2;
  // The BIOS data area's time-out counts of COM1 and COM2 (0040:007C, 0040:007D).
  static constexpr std::array<uint8_t, kCount> kStartTimeoutCounts{1, 1};
  std::array<uint8_t, kCount> timeoutCounts = kStartTimeoutCounts;
  std::array<std::unique_ptr<SerialDevice>, kCount> devices;

  // The port's device, opening the host device when none is there yet or the last one is
  // absent (so a device plugged in later is found at the next initialise).
  SerialDevice& openDevice(int port);
  // The port's device, or nullptr when it has not been opened.
  SerialDevice* device(int port) { return valid(port) ? devices[static_cast<size_t>(port)].get() : nullptr; }
  void attach(int port, std::unique_ptr<SerialDevice> device);
  void closeAll();
  // A machine's start: no device open, the BIOS time-out counts at their start values.
  void reset();
  static bool valid(int port) { return port >= 0 && port < kCount; }
};

SerialPorts& serialPorts();

}  // namespace qfv
