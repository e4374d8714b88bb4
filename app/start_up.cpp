// Start-up, the acquisition program, the exit dialog, the command shell and the good-bye.
#include <string>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "console/messages.h"
#include "dos/open_file.h"
#include "console/widgets.h"
#include "app/commands.h"
#include "app/main_loop.h"
#include "dialogs/status_dialog.h"
#include "io/unit.h"
#include "platform/child_process.h"

namespace qfv {

// Built at the first call and the same object from then on; runProgram sets it back to its
// defaults at each start.
LoopState& loopState() {
  static LoopState state;
  return state;
}

namespace detail {

void drawStartScreen() {
  setConsoleColours('0', '6');
  const std::string line(79, '\xCD');
  setCursor(1, 13);
  consoleWrite(line);
  setCursor(1, 23);
  consoleWrite(line);
  setCursor(1, 15);
}

// The choice rests on the spectrum flag, so this must run after the acquisition step, which may
// have loaded a spectrum.
void openMenuAfterStartScreen() {
  LoopState& ls = loopState();
  ls.menu = flags.hasSpectrum ? kEditorMenu : kMainMenu;
  ls.defaultItem = 1;
}

// Result 1 ends the program without a word, 2 or more ends it with the good-bye lines, and 0 marks
// data as waiting. A negative result leaves the flag as it was. With an option below 1 no program
// is run and the previous result decides; at start-up that is 0, so the exchange file is read
// straight away.
AcquisitionOutcome acquisitionStep() {
  LoopState& ls = loopState();
  int option10 = profile.option(Option::kAcquisitionStartUp);
  int result = ls.lastAcquisitionResult;
  if (option10 >= 1) {
    result = runChildProgram("TROQ", {}, true);
    ls.lastAcquisitionResult = result;
  }
  if (result == 1) return AcquisitionOutcome::kEndSilently;
  if (result >= 2) {
    anyKeyToContinue();
    clearScreen();
    goodbye();
    return AcquisitionOutcome::kEndWithGoodbye;
  }
  if (result == 0) acquisition.acquisitionFlag = true;
  clearScreen();
  showPlainTextAt(15, 3, " Reading data from disc...");
  if (!acquisition.acquisitionFlag) return AcquisitionOutcome::kContinue;

  bool failed = false;
  // Unit 4 is closed on each path from here, also after a failed open, so that it is free for the
  // next use.
  openInDirectory(ls.exchangeDir, FileName("TROQ.QFV"), failed, 4, "FORMATTED", "OLD");
  if (failed) {
    io::close(4);
    clearScreen();
    showPlainTextAt(5, 5, " TROQ communication error ");
    showPlainTextAt(5, 24, " Hit any key to continue ");
    readKey();
    return AcquisitionOutcome::kContinue;
  }
  // The exchange file holds two records, the directory and then the file name. Both are read
  // before either is stored, so a file with only one changes nothing.
  std::string dirLine, nameLine;
  bool ok = io::readRecord(4, dirLine) && io::readRecord(4, nameLine);
  io::close(4);
  if (!ok) {
    // A short exchange file is a communication error too; the working state stays as it is.
    clearScreen();
    showPlainTextAt(5, 5, " TROQ communication error ");
    showPlainTextAt(5, 24, " Hit any key to continue ");
    readKey();
    return AcquisitionOutcome::kContinue;
  }
  // Each is cut to 64 characters.
  profile.spectrumDir = dirLine.substr(0, 64);
  acquisition.exchangeName = nameLine.substr(0, 64);
  bool readFailed = false;
  // The menus follow whether or not the load succeeds, so readFailed does not affect the outcome
  // returned.
  loadSpectrumByName(readFailed);
  return AcquisitionOutcome::kContinue;
}

void goodbye() {
  const std::string line = std::string(20, ' ') + " Good-bye from  QF/VELKAN  3.0";
  io::writeRecord(io::kConsole, " ");
  io::writeRecord(io::kConsole, " " + line);
  io::writeRecord(io::kConsole, " ");
  io::writeRecord(io::kConsole, " ");
  LoopState& ls = loopState();
  // Kept for main's terminal run, which hands it to the front end after the PC has been reset. An
  // end without good-bye leaves it empty.
  ls.exit.farewell = "\n" + line + "\n\n\n";
}

// Repeats until the run ends or ESC cancels; any other key just draws the question again. Only E
// saves the status, Q leaves without saving.
void exitDialog() {
  LoopState& ls = loopState();
  for (;;) {
    clearScreen();
    showPlainTextAt(16, 23, " Q: QUIT    E: END, status saved   ESC: cancel: ");
    int32_t k = readKey();
    // Codes outside 1 to 255 have no single character to show, so they are not echoed.
    if (k > 0 && k < 256) consoleWrite(std::string(1, static_cast<char>(k)));
    if (k == 'Q' || k == 'q' || k == 'E' || k == 'e') {
      if (k == 'E' || k == 'e') {
        showPlainTextAt(16, 5, " Current status being saved ");
        // A status that did not reach the disk must not end the run: the question comes again.
        if (!saveStatusFile()) continue;
      }
      clearScreen();
      goodbye();
      ls.ended = true;
      return;
    }
    if (k == 27) {
      ls.menu = kMainMenu;  // highlight unchanged
      return;
    }
  }
}

void dosShell() {
  message(" Enter DOS command or type EXIT to return to QFV-VELKAN");
  runCommandShell();
}

}  // namespace detail

ProgramExit runProgram() {
  LoopState& ls = loopState();
  // Clears the ended mark and farewell of an earlier run too; with ended still set, the menu loop
  // below would not start.
  ls = LoopState{};
  io::closeAll();
  initWorkingState();
  // The profile has to be loaded before its start-up option is tested below.
  loadProfile(FileName("QFV.PIF"));
  acquisition.acquisitionFlag = false;
  ls.renormalised = false;
  ls.exchangeDir = FileName();
  acquisition.exchangeName = FileName();

  if (profile.option(Option::kAcquisitionStartUp) != 0) {
    auto outcome = detail::acquisitionStep();
    if (outcome != detail::AcquisitionOutcome::kContinue) {
      // An end decided by the acquisition step skips the start screen and the menus, but still
      // closes the units.
      io::closeAll();
      return ls.exit;
    }
  }
  detail::drawStartScreen();
  detail::openMenuAfterStartScreen();

  // The handlers steer the loop through the shared state: they set the menu and default item for
  // the next round, and exitDialog sets ended. The screen is cleared before the dispatch so that a
  // handler begins on an empty one.
  while (!ls.ended) {
    int choice = 0;
    int m = ls.menu;
    showMenu(ls.defaultItem, choice, menuTexts.itemCounts[m], menuTexts.items[m].data(), menuTexts.titles[m]);
    clearScreen();
    switch (ls.menu) {
      case kMainMenu: detail::dispatchMain(choice); break;
      case kTransferMenu: detail::dispatchTransfer(choice); break;
      case kEditorMenu: detail::dispatchEditor(choice); break;
      case kFitMenu: detail::dispatchFit(choice); break;
    }
  }
  io::closeAll();
  return ls.exit;
}

}  // namespace qfv
