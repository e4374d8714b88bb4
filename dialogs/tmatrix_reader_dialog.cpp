// The T-matrix read from a file: the picker, the open, the read into the working session and
// its working copy, the messages.
#include "dialogs/tmatrix_reader_dialog.h"
#include "dialogs/working_forms.h"

#include <algorithm>
#include <string>

#include "console/bios.h"
#include "console/file_picker.h"
#include "console/messages.h"
#include "dos/open_file.h"
#include "state/state.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kInputUnit = 2;
constexpr int kCopyUnit = 3;

std::string countedString(const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  return std::string(1, static_cast<char>(n)) + text.substr(0, n);
}

std::string fromCounted(const std::string& counted) {
  if (counted.empty()) return {};
  const size_t n = std::min<size_t>(static_cast<unsigned char>(counted[0]), counted.size() - 1);
  return counted.substr(1, n);
}

// The file name without its directory.
std::string nameAfterDirectory(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string pickerMask() {
  std::string dir = workingSession.profile.tmatrixDir.trimmed();
  return dir + (!dir.empty() && dir.back() == '\\' ? "*.*" : "\\*.*");
}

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
  lastChosenTmatrixPath() = path;

  bool openFailed = false;
  openInDirectory(FileName(), FileName(path), openFailed, kInputUnit, "FORMATTED", "OLD");
  if (openFailed) {
    message(" File not found error");
    failed = true;
    return;
  }
  s.flags.hasTmatrix = false;
  bool copyFailed = false;
  openInDirectory(FileName(), FileName(kWorkingCopyName), copyFailed, kCopyUnit, "FORMATTED", "UNKNOWN");
  UnitLines in(kInputUnit);
  const ReadScale scale{s.calibration.calFactor, s.calibration.calCentre, s.spectrum.intensityMode};
  finishTmatrixRead(readTmatrixText(in, s.fitModel, s.fitResult.freeCount, scale), true, failed);
}

}  // namespace

// The path last chosen in the file picker during this run (empty before): the keyboard mode
// names its model after it too.
std::string& lastChosenTmatrixPath() {
  static std::string path;
  return path;
}

void finishTmatrixRead(const TmatrixRead& result, bool fileMode, bool& failed) {
  Session& s = workingSession;
  for (const std::string& record : result.copy) io::writeRecord(kCopyUnit, record);
  if (fileMode) io::close(kInputUnit);
  const bool copyWritten = io::isConnected(kCopyUnit) && io::close(kCopyUnit);
  switch (result.status) {
    case TmatrixReadStatus::kBadInput:
      message("  BAD INPUT");
      return;
    case TmatrixReadStatus::kFormatError:
      message("  T-matrix format error");
      if (result.numberMissing) failed = true;
      return;
    case TmatrixReadStatus::kOk:
      break;
  }
  // Without its working copy the model could not be used for parameter entry.
  if (!copyWritten) {
    message("  Failed to write %@%.TMX");
    return;
  }
  s.flags.hasTmatrix = true;
  s.profile.tmatrixFileName = nameAfterDirectory(lastChosenTmatrixPath());
  message(" ");
  message(" " + s.fitModel.tmatrixTitle.str());
  const int32_t count = std::clamp(s.fitResult.freeCount, 0, kMaxParams);
  for (int k = 0; k < count; ++k) message("  " + s.fitModel.paramNames[k].str());
}

void enterTmatrix(int mode, bool& failed) {
  failed = false;
  if (mode == 2) readTmatrixFromKeyboard(failed);
  else readTmatrixFromFile(failed);
}

}  // namespace qfv
