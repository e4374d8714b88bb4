#pragma once
// Start-up, the four function-key menus and their dispatch, and the ways the program ends.
#include <string>

#include "state/state.h"
#include "dialogs/working_forms.h"

namespace qfv {

struct ProgramExit {
  int status = 0;
  // What the program printed last (the good-bye lines), for the front end to show on the
  // real terminal once it has been restored.
  std::string farewell;
};

// The whole program on the current virtual PC: start-up, the menu loop, the end.
ProgramExit runProgram();

// Main-loop state that the menus share (not saved).
struct LoopState {
  MenuId menu = kMainMenu;
  int defaultItem = 1;
  bool renormalised = false;
  bool calibratedAtTmatrix = false;
  FileName exchangeDir;
  int lastAcquisitionResult = 0;
  bool ended = false;
  ProgramExit exit;
};

LoopState& loopState();

// FIT menu item chosen by the state flags.
int fitMenuStateDefault();

namespace detail {
enum class AcquisitionOutcome { kContinue, kEndSilently, kEndWithGoodbye };
AcquisitionOutcome acquisitionStep();
void drawStartScreen();
void openMenuAfterStartScreen();
void exitDialog();
void goodbye();
void dosShell();
void dispatchMain(int choice);
void dispatchTransfer(int choice);
void dispatchEditor(int choice);
void dispatchFit(int choice);
void reportByOption16();
void saveSpectrumInOption4Mode(bool& failed);
}  // namespace detail

}  // namespace qfv
