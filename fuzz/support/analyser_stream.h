#pragma once
// A serial device fed from fuzz input, and the set-up the three analyser targets share.
// In the stream FF FF is the byte FF, FF 00 a time-out, FF c the character c received with
// a framing error. Past the end every receive times out; after a couple of hundred time-outs
// the device gives up (the user would have pulled the cable), so a wait that only a key can
// end still ends.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/pc.h"
#include "platform/serial_port.h"

namespace qfv::fuzz {

struct StreamEnded {};

class FuzzSerialDevice : public SerialDevice {
 public:
  FuzzSerialDevice(std::string_view input, bool sendsFail) : input_(input), sendsFail_(sendsFail) {}
  bool receive(std::chrono::milliseconds, uint8_t& ch, uint8_t& errors) override;
  bool send(uint8_t ch, std::chrono::milliseconds) override;
  uint8_t lineStatus() override;
  const std::string& sent() const { return sent_; }

 private:
  std::string input_;
  size_t next_ = 0;
  bool paused_ = false;
  int timeouts_ = 0;
  bool sendsFail_;
  std::string sent_;
};

// What one analyser input holds before its stream: the port, the channels wanted, the keys
// the user presses, option bytes for the target.
struct AnalyserRun {
  int port = 0;
  int32_t wanted = 0;
  bool sendsFail = false;
  std::vector<uint16_t> keys;
  std::string_view stream;
};
AnalyserRun analyserRunFrom(InputCursor& input);

// Both ports get a fuzz device (the stream on the run's port), so no host device is opened.
void attachStream(const AnalyserRun& run);
void detachStreams();

// One reception on a fresh PC with the run's keys (handed to keyboard polls when asked) and
// stream; afterwards the state is within its capacities and holds no more channels than
// wanted.
template <class Receive>
void runReception(const AnalyserRun& run, bool keysOnPoll, const char* what, Receive&& receive) {
  FreshPc pc(run.keys);
  pc.frontEnd().deliverOnPoll = keysOnPoll;
  attachStream(run);
  spectrum.counts.fill(0.0f);
  spectrum.channelCount = run.wanted;
  try {
    receive();
  } catch (const ScriptExhausted&) {
  } catch (const StreamEnded&) {
  }
  detachStreams();
  checkStateLimits(what);
  require(spectrum.channelCount <= run.wanted, "no more channels than wanted");
}

}  // namespace qfv::fuzz
