// FIT F2 in either mode, and the end of a read both modes share.
#include "dialogs/tmatrix_entry.h"

#include <algorithm>
#include <string>

#include "console/messages.h"
#include "dialogs/tmatrix_keyboard_dialog.h"
#include "dialogs/tmatrix_reader_dialog.h"
#include "io/unit.h"
#include "state/state.h"
#include "working/working_session.h"

namespace qfv {

namespace {

// The file name without its directory.
std::string nameAfterDirectory(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void finishTmatrixRead(const TmatrixRead& result, bool fileMode, bool& failed) {
  Session& s = workingSession;
  for (const std::string& record : result.copy) io::writeRecord(kTmatrixCopyUnit, record);
  if (fileMode) io::close(kTmatrixInputUnit);
  const bool copyWritten = io::isConnected(kTmatrixCopyUnit) && io::close(kTmatrixCopyUnit);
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
  s.profile.tmatrixFileName = nameAfterDirectory(chosenTmatrixPath);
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
