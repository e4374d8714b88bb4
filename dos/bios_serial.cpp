// Serial services (BIOS 14h functions 00h to 03h) and the BIOS data area words for them.
#include "dos/bios_serial.h"

#include "dos/bios.h"
#include "platform/pc.h"
#include "platform/serial_port.h"

namespace qfv {

namespace {

constexpr int32_t kTimedOut = kLineTimeout << 8;

// The BIOS data area holds COM1's count and, for any other port, COM2's.
int timeoutCount(int port) { return serialPorts().timeoutCounts[port == 0 ? 0 : 1]; }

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
    got = d.receive(serialTimeout(timeoutCount(port)), ch, errors);
  }
  if (!got) return kTimedOut;
  return ((errors & kLineErrors) << 8) | ch;
}

int32_t sendWord(SerialDevice& d, int port, uint8_t ch) {
  // The BIOS raises DTR and RTS to send.
  d.setModemControl(true, true);
  bool sent = d.send(ch, serialTimeout(timeoutCount(port)));
  uint8_t status = d.lineStatus() & (kLineHoldingEmpty | kLineShiftEmpty);
  if (!sent) status |= kLineTimeout;
  return (status << 8) | ch;
}

}  // namespace

void serialBios(int port, int32_t& word) {
  const int function = (word >> 8) & 0xFF;
  const uint8_t al = static_cast<uint8_t>(word & 0xFF);
  if (function > 3) return;
  SerialPorts& ports = serialPorts();
  // A port that does not exist, or has not been initialised, answers as an absent one.
  AbsentSerialDevice none;
  SerialDevice* d = SerialPorts::valid(port) && function == 0 ? &ports.openDevice(port) : ports.device(port);
  if (!d) d = &none;
  switch (function) {
    case 0:
      d->configure(decodeLineParameters(al));
      word = statusWord(*d);
      break;
    case 1:
      word = sendWord(*d, port, al);
      break;
    case 2:
      word = receiveWord(*d, port);
      break;
    default:
      word = statusWord(*d);
      break;
  }
}

void setSerialTimeout(int port, int value) {
  serialPorts().timeoutCounts[port == 0 ? 0 : 1] = static_cast<uint8_t>(value & 0xFF);
}

void resetCom1ModemControl() {
  if (SerialDevice* d = serialPorts().device(0)) d->setModemControl(false, false);
}

void closeSerialPorts() { serialPorts().closeAll(); }

}  // namespace qfv
