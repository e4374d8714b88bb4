// FIT F8/F9: the model's listing saved as a T-matrix file (its name asked, an existing file
// confirmed) or shown page by page.
#include "dialogs/tmatrix_writer_dialog.h"
#include "dialogs/working_forms.h"

#include <algorithm>
#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "dos/open_file.h"
#include "console/widgets.h"
#include "state/state.h"
#include "fit/tmatrix_writer.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kFileUnit = 2;

int out() { return consoleUnits.outputUnit; }

// A key wait after a prompt left open: the next record starts a line of its own.
void waitForKey() {
  readKey();
  if (out() == io::kConsole) io::console().closeRecord();
}

void failAndWait(const std::string& text) {
  message(text);
  io::writeRecord(out(), " Any key to continue", false);
  waitForKey();
}

// Asks for the file name until one is given; false when the user leaves with ESC.
bool askFileName() {
  for (;;) {
    io::writeRecord(out(), " ");
    io::writeRecord(out(), " T-Matrix filename:", false);
    std::string line;
    if (!io::readRecord(consoleUnits.inputUnit, line)) continue;
    if (!line.empty() && line[0] == 27) return false;
    if (FileName(line).blank()) continue;
    profile.tmatrixFileName = line;
    return true;
  }
}

// The file to write, confirmed when it exists; false when the user gave up.
bool chooseFile() {
  for (;;) {
    clearScreen();
    if (!askFileName()) return false;
    bool missing = false;
    openInDirectory(profile.tmatrixDir, profile.tmatrixFileName, missing, kFileUnit, "FORMATTED", "OLD");
    if (missing) return true;
    io::close(kFileUnit);
    clearScreen();
    setCursor(1, 1);
    consoleWrite("\a" + profile.tmatrixFileName.str());
    io::writeRecord(out(), " FILE EXIST: Y to overwrite:", false);
    const int32_t key = readKey();
    const bool printable = key >= 32 && key <= 255 && key != 127;
    io::writeRecord(out(), printable ? std::string(1, static_cast<char>(key)) : std::string(), true);
    if (key == 'Y' || key == 'y') return true;
  }
}

void writeToFile() {
  if (!chooseFile()) return;
  const TmatrixFileOutcome outcome =
      writeTmatrixFile(workingSession, {profile.tmatrixDir, profile.tmatrixFileName});
  if (outcome.status != TmatrixFileStatus::kWritten) failAndWait(outcome.message);
}

}  // namespace

void pageCounter(int32_t& counter) {
  counter += 1;
  if (counter <= 22) return;
  io::writeRecord(out(), " ");
  io::writeRecord(out(), " Any key to continue", false);
  waitForKey();
  clearScreen();
  counter = 0;
}

namespace {

// The listing in the screen layout, the page counter called before each item after the header.
void showListing(int unit, int32_t& counter) {
  bool error = false;  // write errors are not reported
  for (const TmatrixItem& item : tmatrixListing(workingSession)) {
    if (item.paged) pageCounter(counter);
    if (item.isNumber) writeNumber(unit, item.value, item.decimals, true, true, error);
    else io::writeRecord(unit, " " + item.text);
  }
}

}  // namespace

void writeTmatrix(int mode) {
  if (mode == 1) {
    writeToFile();
    return;
  }
  int32_t counter = 6;
  showListing(out(), counter);
  counter = 33;
  pageCounter(counter);
}

}  // namespace qfv
