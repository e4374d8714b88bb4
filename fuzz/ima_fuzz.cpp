// The IMA analyser protocol: the sector prompt, the dump command, and the dump lines of
// hexadecimal words received from a byte stream.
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
  pc.frontEnd().deliverOnPoll = false;
  fuzz::attachStream(run);
  spectrum.counts.fill(0.0f);
  spectrum.channelCount = run.wanted;
  ReceptionOutcome outcome = ReceptionOutcome::kFailed;
  try {
    outcome = runImaReception(run.port, 0xE3);
  } catch (const ScriptExhausted&) {
  } catch (const fuzz::StreamEnded&) {
  }
  fuzz::detachStreams();
  fuzz::checkStateLimits("an IMA reception");
  fuzz::require(spectrum.channelCount <= run.wanted, "no more channels than wanted");
  if (outcome == ReceptionOutcome::kReceived) fuzz::require(spectrum.channelCount >= 1, "a complete dump has channels");
  return 0;
}
