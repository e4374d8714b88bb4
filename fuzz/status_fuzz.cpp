// The status file "COMMON.DAT": restored from its bytes, and from the file through the
// record-file unit; both ways must give the same state, within capacity.
#include <cmath>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "program/status_file.h"
#include "display/adapter.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/keys.h"

using namespace qfv;

namespace {
// A restore refuses a record whose counts run past their capacities or whose prompts go
// to a unit other than the console (a channelCount of 5000 and an inputUnit of 7 are kept
// in fuzz/regressions/status/).
void checkRestoredValues(const char* after, int restored) {
  fuzz::checkStateLimits(after);
  fuzz::require(consoleUnits.inputUnit == 0 && consoleUnits.outputUnit == 0, "prompts stay on the console");
  if (restored >= 1)
    fuzz::require(spectrum.channelCount >= 1 && spectrum.fitLast <= spectrum.channelCount && spectrum.fitFirst >= 1 &&
                      spectrum.fitFirst <= spectrum.fitLast,
                  "fit bounds inside the spectrum");
  // Every plot loop runs over these: the frame and data area on the adapter's screen.
  const PlotState& p = plotState;
  const ScreenSize screen = adapterScreen(profile.option(19));
  for (int32_t x : {p.frameLeft, p.frameRight, p.innerLeft, p.innerRight})
    fuzz::require(x >= 0 && x < screen.width, "plot columns on the screen");
  for (int32_t y : {p.frameTop, p.frameBottom, p.innerTop, p.innerBottom})
    fuzz::require(y >= 0 && y < screen.height, "plot rows on the screen");
  fuzz::require(p.countExponent >= 0 && p.countExponent <= 38, "count label exponent of a float");
  fuzz::require(p.firstChannel >= 0 && p.firstChannel <= kMaxChannels && p.lastChannel >= 0 &&
                    p.lastChannel <= kMaxChannels,
                "plot window within the channels");
  fuzz::require(std::isfinite(p.countMin) && std::isfinite(p.countMax), "finite count range");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<io::Record> fromBytes;
  int restored = 0;
  {
    fuzz::FreshPc pc;
    restored = restoreStatusFromBytes(bytes);
    fuzz::require(restored >= 0 && restored <= kStatusRecordCount, "0..8 records restored");
    checkRestoredValues("a status restore from bytes", restored);
    fromBytes = statusRecords();
  }
  fuzz::FreshPc pc({key::kEnter});  // a damaged file's INPUT ERROR waits for it
  fuzz::writeWorkFile("COMMON.DAT", bytes);
  fuzz::require(fuzz::untilKeysRunOut([] { restoreStatus(); }), "a status file needs at most one key");
  fuzz::require(pc.frontEnd().remaining() == (restored == kStatusRecordCount ? 1u : 0u),
                "a key is read exactly when the file is damaged");
  checkRestoredValues("a status restore from the file", restored);
  fuzz::require(statusRecords() == fromBytes, "the file restores what the bytes restore");
  return 0;
}
