#include "platform/serial_port.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace qfv {

namespace {

// clang-format off
// The PC BIOS reading of the line-parameter byte (interrupt 14h function 00h).
constexpr std::array<int32_t, 8> kBaudRates{110, 150, 300, 600, 1200, 2400, 4800, 9600};
constexpr std::array<speed_t, 8> kSpeeds{B110, B150, B300, B600, B1200, B2400, B4800, B9600};
constexpr std::array<char, 4> kParities{'N', 'O', 'N', 'E'};  // bits 4..3: x0 none, 01 odd, 11 even
constexpr std::array<tcflag_t, 4> kWordSizes{CS5, CS6, CS7, CS8};
// clang-format on

constexpr uint8_t kMarkByte = 0xFF;

speed_t speedFor(int32_t baud) {
  for (size_t i = 0; i < kBaudRates.size(); ++i)
    if (kBaudRates[i] == baud) return kSpeeds[i];
  return B9600;
}

double timeoutScale() {
  const char* text = std::getenv("QFV_SERIAL_TIMEOUT_SCALE");
  if (!text || !*text) return 1.0;
  char* end = nullptr;
  double scale = std::strtod(text, &end);
  if (*end != '\0' || !(scale >= 0.0)) return 1.0;
  return std::min(scale, 100.0);
}

}  // namespace

LineSettings decodeLineParameters(uint8_t byte) {
  LineSettings s;
  s.baud = kBaudRates[(byte >> 5) & 7];
  s.parity = kParities[(byte >> 3) & 3];
  s.stopBits = (byte & 0x04) ? 2 : 1;
  s.dataBits = 5 + (byte & 3);
  return s;
}

void applyLineSettings(const LineSettings& settings, termios& t) {
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD | kWordSizes[static_cast<size_t>(std::clamp(settings.dataBits, 5, 8) - 5)];
  if (settings.parity != 'N') t.c_cflag |= PARENB;
  if (settings.parity == 'O') t.c_cflag |= PARODD;
  if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXOFF | IXANY | INPCK);
  t.c_iflag |= PARMRK;
  if (settings.parity != 'N') t.c_iflag |= INPCK;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speedFor(settings.baud));
  cfsetospeed(&t, speedFor(settings.baud));
}

bool MarkedInput::next(uint8_t& ch, Kind& kind) {
  if (bytes_.empty()) return false;
  if (bytes_[0] != kMarkByte) {
    ch = bytes_[0];
    kind = Kind::kPlain;
    bytes_.pop_front();
    return true;
  }
  if (bytes_.size() < 2) return false;
  if (bytes_[1] == kMarkByte) {
    ch = kMarkByte;
    kind = Kind::kPlain;
    bytes_.erase(bytes_.begin(), bytes_.begin() + 2);
    return true;
  }
  if (bytes_[1] != 0) {
    // Not a mark the line discipline makes: the byte stands for itself.
    ch = kMarkByte;
    kind = Kind::kPlain;
    bytes_.pop_front();
    return true;
  }
  if (bytes_.size() < 3) return false;
  ch = bytes_[2];
  kind = ch == 0 ? Kind::kBreak : Kind::kError;
  bytes_.erase(bytes_.begin(), bytes_.begin() + 3);
  return true;
}

bool AbsentSerialDevice::receive(std::chrono::milliseconds wait, uint8_t&, uint8_t&) {
  // Waiting keeps polling loops (the ICA start) from spinning.
  std::this_thread::sleep_for(wait);
  return false;
}

bool StreamSerialDevice::receive(std::chrono::milliseconds, uint8_t& ch, uint8_t& errors) {
  if (next_ >= input_.size()) return false;
  ch = static_cast<uint8_t>(input_[next_++]);
  errors = 0;
  return true;
}

uint8_t StreamSerialDevice::lineStatus() {
  return static_cast<uint8_t>(kLineHoldingEmpty | kLineShiftEmpty | (next_ < input_.size() ? kLineDataReady : 0));
}

std::string comDevicePath(int port) {
  const char* name = port == 0 ? "QFV_COM1" : "QFV_COM2";
  const char* path = std::getenv(name);
  if (path && *path) return path;
  return port == 0 ? "/dev/ttyS0" : "/dev/ttyS1";
}

std::chrono::milliseconds serialTimeout(int count) {
  return std::chrono::milliseconds(static_cast<int64_t>(std::lround(count * 1000.0 * timeoutScale())));
}

SerialDevice& SerialPorts::openDevice(int port) {
  std::unique_ptr<SerialDevice>& slot = devices[static_cast<size_t>(port)];
  if (!slot || slot->absent()) {
    std::unique_ptr<SerialDevice> host = openHostSerialDevice(comDevicePath(port));
    slot = host ? std::move(host) : std::make_unique<AbsentSerialDevice>();
  }
  return *slot;
}

void SerialPorts::attach(int port, std::unique_ptr<SerialDevice> device) {
  if (valid(port)) devices[static_cast<size_t>(port)] = std::move(device);
}

void SerialPorts::closeAll() {
  for (auto& d : devices) d.reset();
}

void SerialPorts::reset() {
  closeAll();
  timeoutCounts = kStartTimeoutCounts;
}

SerialPorts& serialPorts() {
  static SerialPorts ports;
  return ports;
}

}  // namespace qfv
