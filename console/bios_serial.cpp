// Serial services (BIOS 14h functions 00h to 03h) and the BIOS data area words for them.
#include "console/bios_serial.h"

#include "console/bios.h"
#include "platform/pc.h"
#include "platform/serial_port.h"

namespace qfv {

namespace {

constexpr int32_t kTimedOut = kLineTimeout << 8;

int32_t statusWord(SerialDevice& d) { return (d.lineStatus() << 8) | d.modemStatus(); }

int32_t receiveWord(SerialDevice& d, int port) {
  uint8_t ch = 0;
  uint8_t errors = 0;
  // The BIOS raises DTR (and only DTR) while it waits for a character.
  d.setModemControl(true, false);
  bool got = d.receive(std::chrono::milliseconds(0), ch, errors);
  if (!got) {
    // Nothing is waiting: show the screen as it is before the wait.
    pc().present();
    got = d.receive(serialTimeout(serialPorts().timeoutCounts[static_cast<size_t>(port)]), ch, errors);
  }
  if (!got) return kTimedOut;
  return ((errors & kLineErrors) << 8) | ch;
}

int32_t sendWord(SerialDevice& d, int port, uint8_t ch) {
  // The BIOS raises DTR and RTS to send.
  d.setModemControl(true, true);
  bool sent = d.send(ch, serialTimeout(serialPorts().timeoutCounts[static_cast<size_t>(port)]));
  uint8_t status = d.lineStatus() & (kLineHoldingEmpty | kLineShiftEmpty);
  if (!sent) status |= kLineTimeout;
  return (status << 8) | ch;
}

}  // namespace

void serialBios(int port, int32_t& word) {
  const int function = (word >> 8) & 0xFF;
  const uint8_t al = static_cast<uint8_t>(word & 0xFF);
  if (function > 3) return;
  if (!SerialPorts::valid(port)) {
    word = kTimedOut | (function == 1 ? al : 0);
    return;
  }
  SerialPorts& ports = serialPorts();
  if (function == 0) {
    SerialDevice& d = ports.openDevice(port);
    d.configure(decodeLineParameters(al));
    word = statusWord(d);
    return;
  }
  // A port that has not been initialised has no device yet and answers as an absent one.
  AbsentSerialDevice none;
  SerialDevice* d = ports.device(port);
  if (!d) d = &none;
  if (function == 1) word = sendWord(*d, port, al);
  else if (function == 2) word = receiveWord(*d, port);
  else word = statusWord(*d);
}

void setSerialTimeout(int port, int value) {
  serialPorts().timeoutCounts[port == 0 ? 0 : 1] = static_cast<uint8_t>(value & 0xFF);
}

void resetCom1ModemControl() {
  if (SerialDevice* d = serialPorts().device(0)) d->setModemControl(false, false);
}

void closeSerialPorts() { serialPorts().closeAll(); }

}  // namespace qfv
