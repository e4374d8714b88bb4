// The ICA analyser protocol: colon-separated decimal channels received from a byte stream,
// the wait for the first colon ended by a key.
#include "fuzz/support/analyser_stream.h"
#include "dialogs/working_forms.h"
#include "dialogs/serial_transfer_dialog.h"
#include "spectrum/analyser_transfer.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  fuzz::AnalyserRun run = fuzz::analyserRunFrom(input);
  run.stream = input.rest();
  fuzz::runReception(run, true, "an ICA reception", [&] {
    runIcaReception(spectrum, run.port, 0xE3, consoleTransferCallbacks(run.port));
  });
  return 0;
}
