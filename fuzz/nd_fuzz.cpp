// The ND analyser protocol: lines of fixed-width values framed by the codes of options 7
// and 8, received from a byte stream, with the time-out and line-error dialogs.
#include "core/state.h"
#include "fuzz/support/analyser_stream.h"
#include "platform/pc.h"
#include "spectrum/analyser_transfer.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  fuzz::AnalyserRun run = fuzz::analyserRunFrom(input);
  const auto option7 = static_cast<int32_t>(input.number(3) % 1000000);
  const auto option8 = static_cast<int32_t>(input.number(3) % 1000000);
  const int32_t zeroChannel = input.byte() % 8;
  run.stream = input.rest();
  fuzz::FreshPc pc(run.keys);
  pc.frontEnd().deliverOnPoll = false;
  fuzz::attachStream(run);
  spectrum.counts.fill(0.0f);
  spectrum.channelCount = run.wanted;
  try {
    runNdReception(run.port, 0xE3, decodeNdCodes(option7, option8), zeroChannel);
  } catch (const ScriptExhausted&) {
  } catch (const fuzz::StreamEnded&) {
  }
  fuzz::detachStreams();
  fuzz::checkStateLimits("an ND reception");
  fuzz::require(spectrum.channelCount <= run.wanted, "no more channels than wanted");
  return 0;
}
