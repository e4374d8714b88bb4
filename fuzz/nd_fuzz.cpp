// The ND analyser protocol: lines of fixed-width values framed by the codes of options 7
// and 8, received from a byte stream, with the time-out and line-error dialogs.
#include "fuzz/support/analyser_stream.h"
#include "dialogs/working_forms.h"
#include "dialogs/serial_transfer_dialog.h"
#include "spectrum/analyser_transfer.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  fuzz::AnalyserRun run = fuzz::analyserRunFrom(input);
  const auto option7 = static_cast<int32_t>(input.number(3) % 1000000);
  const auto option8 = static_cast<int32_t>(input.number(3) % 1000000);
  const int32_t zeroChannel = input.byte() % 8;
  run.stream = input.rest();
  fuzz::runReception(run, false, "an ND reception", [&] {
    runNdReception(spectrum, run.port, 0xE3, decodeNdCodes(option7, option8), zeroChannel,
                   consoleTransferCallbacks(run.port));
  });
  return 0;
}
