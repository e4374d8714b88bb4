// T-matrix files: the reader on the text, then the working copy it writes ("%@%.TMX")
// rebuilt with every parameter kept must give the same model shape, names and title.
#include <array>

#include "dialogs/parameter_entry_dialog.h"
#include "dialogs/working_forms.h"
#include "dialogs/tmatrix_entry.h"
#include "fit/parameter_entry.h"
#include "fit/tmatrix_reader.h"
#include "dos/open_file.h"
#include "fuzz/support/fuzz_support.h"
#include "io/unit.h"

using namespace qfv;

namespace {
constexpr float kCalFactors[] = {1.0f, 0.0625f, 12.5f, -0.03f};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  const uint8_t mode = input.byte();
  const std::string_view text = input.rest();
  fuzz::FreshPc pc;  // no keys: a rebuild that waits for one ends the run
  calibration.calFactor = kCalFactors[mode & 3];
  calibration.calCentre = 256.5f;
  spectrum.intensityMode = (mode & 4) != 0;
  const ReadScale scale{calibration.calFactor, calibration.calCentre, spectrum.intensityMode};

  BufferLines lines(text);
  int32_t freeCount = -1;
  const TmatrixRead r = readTmatrixText(lines, fitModel, freeCount, scale);
  fuzz::checkStateLimits("a T-matrix read");
  if (r.status == TmatrixReadStatus::kBadInput) fuzz::require(freeCount == -1, "a bad header sets no count");
  if (freeCount != -1) fuzz::require(freeCount >= 0 && freeCount <= kMaxParams, "0..123 parameters");
  if (r.status != TmatrixReadStatus::kOk) return 0;
  fitResult.freeCount = freeCount;
  const FitModel read = fitModel;

  bool failed = false;
  openInDirectory(FileName(), FileName(kWorkingCopyName), failed, 3, "FORMATTED", "UNKNOWN");
  fuzz::require(!failed, "the working copy can be opened");
  bool finishFailed = false;
  finishTmatrixRead(r, false, finishFailed);
  fuzz::require(flags.hasTmatrix && !finishFailed, "a read model is taken");

  fitResult.paramIndex.fill(0);
  for (int32_t k = 0; k < freeCount; ++k) fitResult.paramIndex[static_cast<size_t>(k)] = k + 1;
  fuzz::require(fuzz::untilKeysRunOut([] { rebuildModel(); }), "the copy rebuilds without a message");
  fuzz::checkStateLimits("a rebuild from the working copy");
  fuzz::require(TmatrixHeader::of(fitModel).v == TmatrixHeader::of(read).v, "the copy keeps the model's shape");
  fuzz::require(fitResult.freeCount == freeCount, "the copy keeps every parameter");
  fuzz::require(fitModel.tmatrixTitle == read.tmatrixTitle, "the copy keeps the title");
  for (int32_t k = 0; k < freeCount; ++k)
    fuzz::require(fitModel.paramNames[static_cast<size_t>(k)] == read.paramNames[static_cast<size_t>(k)],
                  "the copy keeps the names");
  return 0;
}
