/*
 * Stands in for the serial hardware with bytes taken from the fuzz input. The first input bytes
 * become the settings of a run, a device is attached to each port, and the program's receives then
 * walk through the stream and its FF marks while its sends are recorded or refused.
 * analyserRunFrom leaves run.stream empty: the caller fills it from the rest of the input, after
 * any option bytes of its own and before attachStream copies it into the device.
 */
#include "fuzz/support/analyser_stream.h"
#include "dialogs/working_forms.h"

#include <cstdlib>
#include <memory>

#include "state/state.h"
#include "platform/keys.h"

namespace qfv::fuzz {

namespace {
constexpr uint8_t kEscape = 0xFF;
constexpr int kTimeoutsBeforeGivingUp = 200;
constexpr uint16_t kKeyChoices[] = {'Y', 'N', key::kEsc, '1', '2', key::kEnter, 'y', key::kCtrlC};
}  // namespace

bool FuzzSerialDevice::receive(std::chrono::milliseconds wait, uint8_t& ch, uint8_t& errors) {
  errors = 0;
  // A pause lasts until a receive that waits has timed out (the BIOS first looks without waiting).
  if (paused_ || next_ >= input_.size()) {
    // The count is never reset, so it covers the whole life of the device: the 201st time-out
    // throws, even if bytes arrived in between.
    if (++timeouts_ > kTimeoutsBeforeGivingUp) throw StreamEnded{};
    if (wait.count() > 0) paused_ = false;
    return false;
  }
  ch = static_cast<uint8_t>(input_[next_++]);
  // An FF that is the last byte has no mark after it and is delivered as a plain FF.
  if (ch != kEscape || next_ >= input_.size()) return true;
  const uint8_t mark = static_cast<uint8_t>(input_[next_++]);
  if (mark == kEscape) return true;
  if (mark == 0) {
    paused_ = true;
    // With paused_ now set the inner call takes the time-out branch at once, so this nests one
    // level only.
    return receive(wait, ch, errors);
  }
  ch = mark;
  errors = kLineFraming;
  return true;
}

bool FuzzSerialDevice::send(uint8_t ch, std::chrono::milliseconds) {
  if (sendsFail_) return false;
  sent_.push_back(static_cast<char>(ch));
  return true;
}

uint8_t FuzzSerialDevice::lineStatus() {
  return static_cast<uint8_t>(kLineHoldingEmpty | kLineShiftEmpty | (next_ < input_.size() ? kLineDataReady : 0));
}

AnalyserRun analyserRunFrom(InputCursor& input) {
  AnalyserRun run;
  const uint8_t setup = input.byte();
  run.port = setup & 1;
  run.sendsFail = (setup & 2) != 0;
  // The modulo gives 0..1023 and the added 1 makes it 1..1024: the bytes 00 02 ask for 3 channels.
  run.wanted = 1 + static_cast<int32_t>(input.number(2) % kMaxChannels);
  const int keyCount = setup >> 4;
  for (int i = 0; i < keyCount; ++i) run.keys.push_back(kKeyChoices[input.byte() % std::size(kKeyChoices)]);
  return run;
}

void attachStream(const AnalyserRun& run) {
  // Should anything still ask for a host device, it finds none.
  ::setenv("QFV_COM1", workPath("no-such-com1").c_str(), 1);
  ::setenv("QFV_COM2", workPath("no-such-com2").c_str(), 1);
  for (int p = 0; p < SerialPorts::kCount; ++p)
    serialPorts().attach(p, std::make_unique<FuzzSerialDevice>(p == run.port ? run.stream : std::string_view(),
                                                                run.sendsFail));
}

void detachStreams() { serialPorts().closeAll(); }

}  // namespace qfv::fuzz
