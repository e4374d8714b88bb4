// The IMA analyser protocol: the sector prompt, the dump command, and the dump lines of
// hexadecimal words received from a byte stream.
#include "fuzz/support/analyser_stream.h"
#include "dialogs/working_forms.h"
#include "dialogs/serial_transfer_dialog.h"
#include "spectrum/analyser_transfer.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  fuzz::AnalyserRun run = fuzz::analyserRunFrom(input);
  run.stream = input.rest();
  ReceptionOutcome outcome = ReceptionOutcome::kFailed;
  fuzz::runReception(run, false, "an IMA reception", [&] {
    outcome = runImaReception(spectrum, run.port, 0xE3, consoleTransferCallbacks(run.port));
  });
  if (outcome == ReceptionOutcome::kReceived) fuzz::require(spectrum.channelCount >= 1, "a complete dump has channels");
  return 0;
}
