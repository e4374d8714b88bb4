// The full-screen options dialog of the MAIN and FIT menus.
#include <cstring>
#include <string>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "console/widgets.h"
#include "dialogs/menu_commands.h"
#include "program/profile.h"
#include "dialogs/dialog_text.h"
#include "io/unit.h"
#include "platform/keys.h"

namespace qfv {

namespace {

// Texts of options 1..20 as the screen shows them (options 2..9 with one leading blank).
constexpr const char* kOptionTexts[21] = {
    "",
    "  1:Interrupt fit:1  No:0",
    " 2:Base line and ampl. renormalized:1  No:0",
    " 3:Amplitude mode:0  Intensity mode:1",
    " 4:Spectrum format: Unformatted:0  ASCII:1",
    " 5:Default COMM PORT (1 OR 2)",
    " 6:COMM PORT init byte (See Help)",
    " 7:2digs:NDG 2digs:NBL1 2digs:NBL2 (See Help)",
    " 8:2digs:LID 2digs:EOR 2digs:ICR (See Help)",
    " 9:Channel number to zero the content of (See Help)",
    "10:QFV startup:0 TROQ startup:1",
    "11:O/P correlation matrix:1   No:0",
    "12:Number of data points to skip in fitting",
    "13:Fit cage control off:0   cage control on:1",
    "14:Display params during fit on:0  Off:1",
    "15:Number of iterations fixed to 15:0   Unlimited:1",
    "16:Display device: 0:screen 1:LPT1 2:LPT2 7:Lpt1+File-7 File",
    "17:Calibration type: 0:linear   1:sinusoidal",
    "18:T-matrix input device: DISC:0  KEYBOARD:1",
    "19:Graphics: 0:IBM CGC  1:EGA   2:OLIVEGA  3:HGC",
    "20:Graphics color code (EGA [SP|FI|FR|Sc|Cur])",
};

const std::string kDoubleLine(1, '\xCD');  // "═" in code page 437

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string rightJustified(std::string_view text, size_t width) {
  return text.size() >= width ? std::string(text) : std::string(width - text.size(), ' ') + std::string(text);
}

void out(const std::string& record, bool advance = true) {
  io::writeRecord(workingSession.consoleUnits.outputUnit, record, advance);
}

// A directory line of rows 20 and 21: the value column shows the directory's first 12
// characters, the rest of the row the option's text.
void drawDirectory(int row, const FileName& dir, std::string_view text) {
  writeTextAt(1, row, " " + dir.str());
  std::string rest = std::string(10, ' ') + std::string(text);
  writeTextAt(14, row, rest + std::string(80 - 14 - rest.size(), ' '));
}

void drawOptions(const Profile& profile) {
  clearScreen();
  io::console().closeRecord();
  for (int n = 1; n <= 20; ++n) {
    std::string line = formatInt(profile.iacs[n], 11) + std::string(n == 1 ? 4 : 5, ' ') + kOptionTexts[n];
    out((n == 1 ? "+" : " ") + line, n != 20);
  }
  drawDirectory(20, profile.spectrumDir, "21:Default spectrum drive & directory");
  drawDirectory(21, profile.tmatrixDir, "22:Default T-matrix drive & directory");
  out(" " + repeat(kDoubleLine, 72));
  out("     C(hange)    L(oad)    S(ave profile)     ENTER/ESC to quit:", false);
}

void editDirectory(Session& s, int item) {
  const FileName& dir = item == 21 ? s.profile.spectrumDir : s.profile.tmatrixDir;
  writeTextAt(1, 22, repeat(kDoubleLine, 6) + " <- -> End Home Ins B_Space/Del Esc to abort Return to accept " +
                         repeat(kDoubleLine, 7));
  writeTextAt(0, 23, rightJustified(item == 21 ? "Spectrum-Dir:" : "Tmx-Dir:", 15));
  char text[80];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, dir.c.data(), FileName::size());
  int result = -1;
  editLine(15, 23, text, 64, 0, result);
  if (result == 0) changeOption(s, {item, 0, FileName(std::string_view(text, FileName::size()))});
}

// The C command; returns when the dialog is to be drawn again.
void changeItem(Session& s) {
  for (;;) {
    blankRow(23);
    blankRow(22);
    writeTextAt(1, 22, " Item number to change and/or ENTER:");
    int32_t item = 0;
    if (!readIntegerAnswer(6, item)) return;
    if (item < 1 || item > 22) {
      beep();
      return;
    }
    if (item >= 21) {
      editDirectory(s, item);
      return;
    }
    if (item == 20 && s.profile.option(Option::kGraphicsAdapter) == 1) {
      clearScreen();
      io::console().closeRecord();
      int32_t code = s.profile.option(Option::kGraphicsColours);
      editEgaColours(code);
      changeOption(s, {20, code, FileName()});
      return;
    }
    blankRow(23);
    writeTextAt(0, 23, " Current value:" + formatInt(s.profile.iacs[item], 6) + "    " + " New value:");
    int32_t value = 0;
    if (readIntegerAnswer(item == 20 ? 10 : 6, value)) {
      changeOption(s, {item, value, FileName()});
      return;
    }
    blankRow(24);
  }
}

// The S command; false when the dialog is to be drawn again.
bool saveFromDialog(Session& s) {
  const ProfileSaveOutcome saved = saveProfile(s, {profileFileName()});
  if (saved.status == ProfileSaveOutcome::Status::kSaved) return true;
  beep();
  for (const std::string& line : saved.messages) out(line);
  out(" Any key to continue", false);
  readKey();
  return false;
}

}  // namespace

void editOptions() {
  Session& s = workingSession;
  bool redraw = true;
  for (;;) {
    if (redraw) drawOptions(s.profile);
    redraw = true;
    int32_t k = readKey();
    io::console().closeRecord();
    if (k == key::kEnter || k == key::kEsc || k == key::kCtrlC) break;
    if (k == 'C' || k == 'c') {
      changeItem(s);
    } else if (k == 'L' || k == 'l') {
      loadProfile(profileFileName());
    } else if (k == 'S' || k == 's') {
      redraw = !saveFromDialog(s);
    } else {
      redraw = false;
    }
  }
  setFitMenuItem2(s.menuTexts, s.profile.option(Option::kTmatrixInput) == 1);
}

}  // namespace qfv
