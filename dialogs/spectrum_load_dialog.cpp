// The spectrum loads: the picker or the exchange name, the read on the working session, the
// refusals and read failures shown.
#include "dialogs/spectrum_load_dialog.h"
#include "dialogs/working_forms.h"

#include <optional>
#include <string>

#include "console/bios.h"
#include "console/file_picker.h"
#include "console/messages.h"
#include "state/state.h"
#include "io/unit.h"
#include "platform/dos_drives.h"
#include "spectrum/file_names.h"
#include "spectrum/spectrum_operations.h"

namespace qfv {

namespace {

// A path that would be cut to fit its 64-character field names another file: refused.
bool refusedAsTooLong(const std::string& path) {
  if (path.size() <= FileName::size()) return false;
  clearScreen();
  io::console().closeRecord();
  fileNameTooLong(path);
  clearScreen();
  return true;
}

// The read of a DOS path into the working session, its failure shown; false when it failed.
bool readShown(const FileName& path, const std::string& keptName) {
  const std::string name = path.trimmed();
  std::optional<std::string> host;
  if (!name.empty()) host = dosDrives().resolve(name, true);
  const SpectrumReadOutcome read = readSpectrum(workingSession, {host.value_or(std::string()), keptName});
  if (read.ok) return true;
  clearScreen();
  io::console().closeRecord();
  messageAndWait(readerErrorText(read.readerCode));
  clearScreen();
  return false;
}

}  // namespace

void loadSpectrumFromPicker(bool& failed) {
  failed = false;
  int16_t status = 0;
  std::string chosen;
  pickFile(toCountedString(spectrumSearchPattern(workingSession.profile)), status, chosen);
  if (status != 0) {
    clearScreen();
    return;
  }
  if (refusedAsTooLong(countedText(chosen))) {
    failed = true;
    return;
  }
  const FileName path = fromCountedString(chosen);
  const std::string name = path.trimmed();
  const size_t slash = name.rfind('\\');
  failed = !readShown(path, slash == std::string::npos ? name : name.substr(slash + 1));
  if (!failed) clearScreen();
}

void loadSpectrumByName(bool& failed) {
  AcquisitionExchange& exchange = workingSession.acquisition;
  exchange.acquisitionFlag = false;
  failed = false;
  const PathText joined = joinPath(workingSession.profile.spectrumDir.view(), exchange.exchangeName.view());
  if (refusedAsTooLong(joined.trimmed())) {
    failed = true;
    return;
  }
  failed = !readShown(FileName(joined.view()), exchange.exchangeName.str());
  if (!failed) clearScreen();
}

}  // namespace qfv
