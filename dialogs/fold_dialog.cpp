// The fold dialog: the search table on request, the folding point asked, the fold on the
// working session.
#include "dialogs/fold_dialog.h"
#include "dialogs/working_forms.h"
#include "dialogs/dialog_text.h"

#include <algorithm>
#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "console/widgets.h"
#include "spectrum/edit_helpers.h"
#include "state/state.h"
#include "io/format.h"
#include "io/unit.h"
#include "spectrum/spectrum_operations.h"

namespace qfv {

namespace {

constexpr int kRowsShown = 11;

void write(const std::string& record, bool advance = true) {
  io::writeRecord(consoleUnits.outputUnit, record, advance);
}

void refuse(const std::string& text) {
  write(text);
  write(kFramedPressAnyKeyLeft);
  readKey();
}

void showSearch(float& point) {
  writeTextAtCursor(1, 3, "       Channel:          Squared difference:");
  write(" ");
  write("      Calculating folding point....");
  FoldingTable table;
  int32_t best = 1;
  searchFoldingPoint(workingSession.spectrum, 1, workingSession.spectrum.channelCount, table, best, point);
  const int from = std::max(best - kRowsShown / 2, 1);
  const int to = std::min(from + kRowsShown - 1, kFoldingRows);
  for (int row = from; row <= to; ++row) {
    std::string line = io::formatF(table.point[static_cast<size_t>(row - 1)], 15, 1) +
                       io::formatF(table.sum[static_cast<size_t>(row - 1)], 25, 2);
    if (row == best) line += " <<-<<";
    writeTextAtCursor(1, 5 + row - from, line);
  }
}

}  // namespace

void foldSpectrum(bool& failed) {
  failed = false;
  float point = 0.0f;
  if (const std::string refusal = foldRefusal(workingSession); !refusal.empty()) {
    refuse(refusal);
    return;
  }
  for (;;) {
    write(" Hit \"A\" for automatic folding point search:", false);
    const int32_t key = readKey();
    if (key == 'A' || key == 'a') {
      write(" A");
      showSearch(point);
    } else {
      write(" N");
    }
    writeTextAtCursor(5, 20, " Recommended folding point:" + io::formatF(point, 7, 1));
    write(" New folding point or ENTER:", false);
    bool error = false;
    readNumber(point, true, consoleUnits.inputUnit, error);
    if (!error) break;
  }
  // A point outside the spectrum leaves it as it is, without a word.
  foldSpectrum(workingSession, {false, point});
}

}  // namespace qfv
