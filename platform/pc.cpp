#include "platform/pc.h"

#include "platform/clock.h"
#include "platform/dos_drives.h"
#include "platform/serial_port.h"
#include "platform/video.h"

namespace qfv {

namespace {
Pc& instance() {
  static Pc thePc;
  return thePc;
}
}  // namespace

Pc& pc() { return instance(); }

void resetPc(FrontEnd* frontEnd) {
  Pc& p = instance();
  p.screen = TextScreen{};
  p.keys.clear();
  p.frontEnd = frontEnd;
  video::reset();
  serialPorts().reset();
  dosDrives().restart();
  setFixedClock(std::nullopt);
}

uint16_t Pc::readKey() {
  while (keys.empty()) {
    if (!frontEnd) throw ScriptExhausted("no front end to read a key from");
    frontEnd->waitForKeys(keys);
  }
  uint16_t k = keys.front();
  keys.pop_front();
  return k;
}

bool Pc::keyAvailable() {
  if (keys.empty() && frontEnd) frontEnd->pollKeys(keys);
  return !keys.empty();
}

void Pc::flushKeyboard() {
  if (frontEnd) frontEnd->pollKeys(keys);
  keys.clear();
}

}  // namespace qfv
