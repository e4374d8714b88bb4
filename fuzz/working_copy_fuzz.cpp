// The working copy "%@%.TMX" rebuilt for a selection of parameters: from the file with its
// messages, and from the same text in memory, which must agree.
#include <array>

#include "dialogs/parameter_entry_dialog.h"
#include "dialogs/working_forms.h"
#include "fit/parameter_entry.h"
#include "fuzz/support/fuzz_support.h"

using namespace qfv;

namespace {

// A selection the parameter entry could make: ascending full indices, from a pattern byte.
std::array<int32_t, kMaxParams> selectionFrom(uint8_t pattern, uint8_t first) {
  std::array<int32_t, kMaxParams> s{};
  size_t m = 0;
  for (int32_t k = 1 + first % 8; k <= kMaxParams && m < s.size(); ++k)
    if (pattern == 0 || ((k % 8) & pattern) != 0) s[m++] = k;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  const uint8_t pattern = input.byte();
  const uint8_t first = input.byte();
  const std::string_view text = input.rest();
  fuzz::FreshPc pc;  // no keys: the wait after an erroneous copy ends the run
  calibration.calFactor = 0.0625f;
  fitResult.paramIndex = selectionFrom(pattern, first);
  const ReadScale scale{calibration.calFactor, calibration.calCentre, spectrum.intensityMode};

  FitModel direct = fitModel;
  BufferLines lines(text);
  const RebuildStatus status = rebuildFromCopy(lines, fitResult.paramIndex, direct, scale);

  fuzz::writeWorkFile("%@%.TMX", text);
  const bool quiet = fuzz::untilKeysRunOut([] { rebuildModel(); });
  fuzz::checkStateLimits("a rebuild from the working copy");
  fuzz::require(quiet == (status != RebuildStatus::kError), "only an erroneous copy waits for a key");
  fuzz::require(TmatrixHeader::of(fitModel).v == TmatrixHeader::of(direct).v, "file and text rebuild alike");
  fuzz::require(fitModel.tmatrixTitle == direct.tmatrixTitle && fitModel.paramNames == direct.paramNames,
                "file and text give the same names");
  return 0;
}
