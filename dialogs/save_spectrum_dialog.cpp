// The save dialog: name proposal, questions, overwrite check, the write, the name offer.
#include "dialogs/save_spectrum_dialog.h"
#include "dialogs/working_forms.h"

#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "dos/open_file.h"
#include "state/state.h"
#include "io/unit.h"
#include "spectrum/file_names.h"
#include "spectrum/spectrum_writer.h"

namespace qfv {

namespace {

constexpr int kSpectrumUnit = 3;

enum class Step { kQuestion, kNewName, kCheckName, kDone };

// Text written where the cursor has been placed; the cursor stays after it.
void writeAt(int column, int row, const std::string& text) {
  io::console().closeRecord();
  setCursor(column, row);
  consoleWrite(text);
}

void echoKey(int32_t key) {
  if (key >= 32 && key <= 255) consoleWrite(std::string(1, static_cast<char>(key)));
}

bool isYes(int32_t key) { return key == 'Y' || key == 'y'; }

const char* formOf(bool ascii) { return ascii ? "FORMATTED" : "UNFORMATTED"; }

// The typed name without leading blanks; false when nothing but blanks was typed, or ESC.
bool typedName(const std::string& line, FileName& name) {
  if (line.empty() || line[0] == 27 || line[0] == '\r') return false;
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  name = std::string_view(line).substr(start);
  return true;
}

// The write, its failure shown; false when nothing was written.
bool writeShown(const FileName& directory, const FileName& name, bool ascii) {
  const SpectrumWriteOutcome outcome = writeSpectrumFile(workingSession, {directory, name, ascii});
  if (outcome.written()) return true;
  message(outcome.message);
  anyKeyToContinue();
  return false;
}

void offerNewName(int kind, const FileName& written) {
  if (kind == 2 || spectrum.fileName == written) return;
  io::console().closeRecord();
  io::writeRecord(io::kConsole, " ");
  io::writeRecord(io::kConsole, " Change Current Filename: " + spectrum.fileName.str());
  io::writeRecord(io::kConsole, " ");
  io::writeRecord(io::kConsole, " Y(Return) else  press any key ", false);
  int32_t key = readKey();
  io::console().closeRecord();
  if (key == '\r' || isYes(key)) adoptSpectrumName(workingSession, written);
}

// Places "." and the extension after the base name when the name has none.
void addExtension(FileNameParts& parts, const char* extension) {
  const std::string dotted = std::string(".") + extension;
  for (size_t k = 0; k < dotted.size(); ++k) {
    size_t at = static_cast<size_t>(parts.baseLength) + k;
    if (at < FileName::size()) parts.fullName[at] = dotted[k];
  }
}

void saveForAcquisition(int kind, bool& failed) {
  failed = !writeShown(FileName(), acquisition.exchangeName, true);
  if (!failed) offerNewName(kind, acquisition.exchangeName);
}

}  // namespace

void saveSpectrumDialog(int kind, bool& failed) {
  const char* extension = kind == 0 ? "UNF" : (kind == 1 ? "ASC" : "FIT");
  FileNameParts& parts = fileNameParts;
  parts.fullName = acquisition.acquisitionFlag ? acquisition.exchangeName : spectrum.fileName;
  splitFileName(parts, failed);
  parts.fullName = spectrum.fileName.str().substr(0, static_cast<size_t>(parts.baseLength)) + "." + extension;
  if (acquisition.acquisitionFlag) {
    saveForAcquisition(kind, failed);
    return;
  }

  Step step = Step::kQuestion;
  bool ascii = false;
  while (step != Step::kDone) {
    if (step == Step::kQuestion) {
      clearScreen();
      writeAt(1, 2, " Save with filename: " + parts.fullName.str().substr(0, static_cast<size_t>(parts.baseLength) + 4));
      int32_t key = 0;
      do {
        consoleWrite(" (Y/N/ESC):");
        key = readKey();
        if (key == 27) return;
        echoKey(key);
      } while (!isYes(key) && key != 'N' && key != 'n');
      step = isYes(key) ? Step::kCheckName : Step::kNewName;
      continue;
    }
    if (step == Step::kNewName) {
      writeAt(1, 1, std::string(144, ' '));
      writeAt(1, 2, " New output filename:");
      std::string line;
      if (!io::readRecord(consoleUnits.inputUnit, line) || !typedName(line, parts.fullName)) return;
      step = Step::kCheckName;
      continue;
    }
    // The name: rejected names are asked for again; a missing extension is added.
    bool error = false;
    parts.hasExtension = false;
    splitFileName(parts, error);
    if (error) {
      step = Step::kNewName;
      continue;
    }
    if (!parts.hasExtension) {
      addExtension(parts, extension);
      splitFileName(parts, error);
    }
    ascii = chooseSpectrumFormat(workingSession.profile, parts.extension.view());

    bool missing = false;
    openInDirectory(profile.spectrumDir, parts.fullName, missing, kSpectrumUnit, formOf(ascii), "OLD");
    if (!missing) {
      io::close(kSpectrumUnit);
      clearScreen();
      writeAt(1, 1, "\a" + parts.fullName.str());
      io::writeRecord(consoleUnits.outputUnit, " FILE EXIST: Y to overwrite:", false);
      int32_t key = readKey();
      io::console().closeRecord();
      if (!ascii) echoKey(key);
      if (!isYes(key)) {
        step = Step::kQuestion;
        continue;
      }
    }
    step = Step::kDone;
  }

  failed = !writeShown(profile.spectrumDir, parts.fullName, ascii);
  if (!failed) offerNewName(kind, parts.fullName);
}

}  // namespace qfv
