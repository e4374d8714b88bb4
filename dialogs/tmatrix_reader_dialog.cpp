// The T-matrix read from a file: the picker, the open, the read into the working session and
// its working copy, the messages.
#include "dialogs/tmatrix_reader_dialog.h"
#include "dialogs/tmatrix_entry.h"
#include "dialogs/working_forms.h"

#include <algorithm>
#include <string>

#include "console/bios.h"
#include "console/file_picker.h"
#include "console/messages.h"
#include "dos/open_file.h"
#include "state/state.h"
#include "working/working_session.h"
#include "io/unit.h"

namespace qfv {

namespace {

std::string countedString(const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  return std::string(1, static_cast<char>(n)) + text.substr(0, n);
}

std::string fromCounted(const std::string& counted) {
  if (counted.empty()) return {};
  const size_t n = std::min<size_t>(static_cast<unsigned char>(counted[0]), counted.size() - 1);
  return counted.substr(1, n);
}

std::string pickerMask() {
  std::string dir = workingSession.profile.tmatrixDir.trimmed();
  return dir + (!dir.empty() && dir.back() == '\\' ? "*.*" : "\\*.*");
}

}  // namespace

void readTmatrixFromFile(bool& failed) {
  Session& s = workingSession;
  clearScreen();
  int16_t status = 0;
  std::string counted;
  pickFile(countedString(pickerMask()), status, counted);
  if (status != 0) return;
  const std::string whole = fromCounted(counted);
  if (whole.size() > FileName::size()) {
    // Cut to its field the name would be another file's: refused.
    fileNameTooLong(whole);
    failed = true;
    return;
  }
  const std::string path = whole;
  chosenTmatrixPath = path;

  bool openFailed = false;
  openInDirectory(FileName(), FileName(path), openFailed, kTmatrixInputUnit, "FORMATTED", "OLD");
  if (openFailed) {
    message(" File not found error");
    failed = true;
    return;
  }
  s.flags.hasTmatrix = false;
  bool copyFailed = false;
  openInDirectory(FileName(), FileName(kWorkingCopyName), copyFailed, kTmatrixCopyUnit, "FORMATTED", "UNKNOWN");
  UnitLines in(kTmatrixInputUnit);
  const ReadScale scale{s.calibration.calFactor, s.calibration.calCentre, s.spectrum.intensityMode};
  finishTmatrixRead(readTmatrixText(in, s.fitModel, s.fitResult.freeCount, scale), true, failed);
}

}  // namespace qfv
