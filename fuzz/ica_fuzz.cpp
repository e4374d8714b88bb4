// The ICA analyser protocol: colon-separated decimal channels received from a byte stream,
// the wait for the first colon ended by a key.
#include "core/state.h"
#include "fuzz/support/analyser_stream.h"
#include "platform/pc.h"
#include "spectrum/analyser_transfer.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  fuzz::AnalyserRun run = fuzz::analyserRunFrom(input);
  run.stream = input.rest();
  fuzz::FreshPc pc(run.keys);
  pc.frontEnd().deliverOnPoll = true;
  fuzz::attachStream(run);
  spectrum.counts.fill(0.0f);
  spectrum.channelCount = run.wanted;
  try {
    runIcaReception(run.port, 0xE3);
  } catch (const ScriptExhausted&) {
  } catch (const fuzz::StreamEnded&) {
  }
  fuzz::detachStreams();
  fuzz::checkStateLimits("an ICA reception");
  fuzz::require(spectrum.channelCount <= run.wanted, "no more channels than wanted");
  return 0;
}
