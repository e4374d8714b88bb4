// The interactive plot view on the console: keys move the cursor, zoom, edit a channel or
// print the screen; the picture is drawn from the working session after each change.
#include "dialogs/plot_view_dialog.h"
#include "dialogs/working_forms.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "console/bios.h"
#include "console/widgets.h"
#include "dialogs/menu_commands.h"
#include "state/state.h"
#include "display/adapter.h"
#include "display/plot.h"
#include "display/plot_view.h"
#include "platform/keys.h"

namespace qfv {

namespace {

using view::ViewState;

constexpr int32_t kShiftRight = '6';
constexpr int32_t kShiftLeft = '4';
constexpr int kTextMode = 3;
const std::string kNotReady = " PRINTER NOT READY !  ESC to QUIT ";

// Text at a position through the console on the BIOS adapters (column, row from 0).
void biosTextAt(int column, int row, const std::string& text) {
  setCursor(column, row);
  consoleWrite(text);
}

void clearPicture(const ViewState& v) {
  if (v.hercules) clearHerculesPage();
  else setVideoMode(v.mode, profile.option(Option::kGraphicsColours) & 0xFFFF);
}

// Header and exponent label after a full redraw.
void drawHeader(const ViewState& v) {
  const std::string title = view::titleText(spectrum);
  if (v.hercules) {
    drawHerculesString(5, 1, view::fileLine(spectrum));
    drawHerculesString(5, 2, "TITLE:" + title);
    drawHerculesString(1, 2, "*10");
  } else {
    biosTextAt(4, 0, view::fileLine(spectrum));
    consoleWrite("   TITLE:" + title);
    biosTextAt(0, 1, "*10");
  }
  const int32_t e = plotState.countExponent;
  drawNumberLabel(plotState, static_cast<float>(e), e < 0 || e > 9 ? 32 : 28, 6, LabelRow::kBesideText);
}

void drawStatus(const ViewState& v) {
  if (v.hercules) {
    drawHerculesString(12, 24, view::herculesStatusLine(workingSession, v.cursor, v.baseLine));
    const std::string velocity = view::herculesVelocityText(workingSession, v.cursor);
    if (!velocity.empty()) drawHerculesString(60, 24, velocity);
    drawHerculesString(13, 25, view::herculesHelpLine());
  } else {
    biosTextAt(13, 23, view::biosStatusLine(workingSession, v.cursor, v.baseLine));
    biosTextAt(12, 24, view::biosHelpLine());
  }
}

// The picture of the session as laid out, on a cleared screen, with its cursor and header.
void redraw(ViewState& v) {
  clearPicture(v);
  drawPlot(workingSession);
  toggleCursor(workingSession, v.cursor);
  drawHeader(v);
}

void moveCursor(ViewState& v, int32_t key) {
  view::CursorMove move = view::CursorMove::kRight;
  switch (key) {
    case key::kLeft: move = view::CursorMove::kLeft; break;
    case kShiftRight: move = view::CursorMove::kRight16; break;
    case kShiftLeft: move = view::CursorMove::kLeft16; break;
    case key::kCtrlRight: move = view::CursorMove::kNextRight; break;
    case key::kCtrlLeft: move = view::CursorMove::kNextLeft; break;
    default: break;
  }
  toggleCursor(workingSession, v.cursor);
  if (view::moveCursor(workingSession, v, move)) redraw(v);
  else toggleCursor(workingSession, v.cursor);
}

// The edit prompt; false when nothing changed (the status line stays away until a key).
bool editChannel(ViewState& v) {
  float value = spectrum.counts[static_cast<size_t>(std::clamp(v.cursor, 1, kMaxChannels) - 1)];
  bool accepted = false;
  if (v.hercules) {
    drawHerculesString(1, 25, std::string(80, ' '));
    drawHerculesString(13, 25, "New channel content= ");
    accepted = view::herculesNumberEntry(35, 25, value);
  } else {
    biosTextAt(13, 23, std::string(58, ' '));
    biosTextAt(13, 23, "New channel content= ");
    bool error = false;
    readNumber(value, true, consoleUnits.inputUnit, error);
    accepted = !error;
  }
  if (!accepted || !view::setChannelContent(workingSession, v, value)) {
    if (v.hercules) {
      drawHerculesString(13, 25, view::herculesHelpLine());
    } else {
      biosTextAt(13, 23, std::string(58, ' '));
    }
    return false;
  }
  redraw(v);
  return true;
}

// Printer number -1 (the display device is the screen) has no printer to ask: the
// picture file alone is made, so it counts as ready.
bool printerIsReady(int printer) {
  if (printer < 0) return true;
  int32_t flag = 1;
  printerStatus(printer, flag);
  return flag == 0;
}

// The screen print with its printer checks. False when the user gave up at the
// printer-not-ready message (the view then ends).
bool printTheScreen(ViewState& v) {
  toggleCursor(workingSession, v.cursor);
  // The axis name replaces the status and help lines in the printed picture.
  const std::string axis = view::axisNameLine(workingSession, v.hercules);
  if (v.hercules) {
    drawHerculesString(1, 24, axis);
    drawHerculesString(1, 25, std::string(80, ' '));
  } else {
    biosTextAt(6, 23, axis);
  }
  // In 64 bits: the magnitude of the most negative option value does not fit an int.
  const int64_t option16 = profile.option(Option::kReportDevice);
  int p = option16 < 0 ? (option16 < -2 ? 3 : static_cast<int>(-option16)) : (option16 > 2 ? 3 : static_cast<int>(option16));
  if (p == 2) {
    // Only LPT1 takes a screen print; the mark comes back so that the next move erases it.
    toggleCursor(workingSession, v.cursor);
    return true;
  }
  if (p > 2) p = 1;
  for (;;) {
    if (printerIsReady(p - 1)) {
      if (!v.hercules) biosTextAt(1, 24, std::string(58, ' '));
      // A spooler that fails or hangs past its time leaves the printer not ready.
      if (printScreen()) {
        toggleCursor(workingSession, v.cursor);
        if (v.hercules) drawHerculesString(1, 24, std::string(80, ' '));
        return true;
      }
    }
    if (v.hercules) {
      beep();
      drawHerculesString(1, 24, kNotReady);
    } else {
      biosTextAt(1, 24, "\a" + kNotReady);
    }
    if (readKey() == key::kEsc) return false;
  }
}

}  // namespace

namespace view {

bool herculesNumberEntry(int column, int row, float& value) {
  constexpr size_t kMaxDigits = 9;
  std::string digits;
  bool negative = false;
  for (;;) {
    const int32_t k = readKey();
    if (k == key::kEsc) return false;
    const bool isDigit = k >= '0' && k <= '9';
    const bool accepted = isDigit || k == '+' || k == '-' || k == key::kBackspace || k == key::kEnter;
    if (!accepted) continue;
    if (k == key::kEnter || digits.size() >= kMaxDigits) break;
    if (k == '+' || k == '-') {
      if (digits.empty()) {
        negative = k == '-';
        drawGraphicsChar(column, row, k);
      }
    } else if (k == key::kBackspace) {
      if (!digits.empty()) {
        drawGraphicsChar(column + 1 + static_cast<int>(digits.size()), row, ' ');
        digits.pop_back();
      }
    } else {
      digits.push_back(static_cast<char>(k));
      drawGraphicsChar(column + 1 + static_cast<int>(digits.size()), row, k);
    }
  }
  const float magnitude = digits.empty() ? 0.0f : static_cast<float>(std::atol(digits.c_str()));
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace view

void runPlotView(int32_t& changed) {
  ViewState v = view::openView(workingSession);
  setVideoMode(v.mode, profile.option(Option::kGraphicsColours) & 0xFFFF);
  if (v.hercules) clearHerculesPage();
  flushKeyboard();
  drawPlot(workingSession);
  toggleCursor(workingSession, v.cursor);
  drawHeader(v);
  bool showStatus = true;
  for (;;) {
    if (showStatus) drawStatus(v);
    showStatus = true;
    const int32_t k = readKey();
    switch (k) {
      case key::kRight:
      case key::kLeft:
      case kShiftRight:
      case kShiftLeft:
      case key::kCtrlRight:
      case key::kCtrlLeft:
        moveCursor(v, k);
        break;
      case key::kDown:
        if (view::zoomIn(workingSession, v)) redraw(v);
        break;
      case key::kUp:
        if (view::zoomOut(workingSession, v)) redraw(v);
        break;
      case 'E':
      case 'e':
        showStatus = editChannel(v);
        break;
      case 'D':
      case 'd':
      case '*':
        if (!printTheScreen(v)) {
          setVideoMode(kTextMode, 0);
          changed = v.changed;
          return;
        }
        break;
      case key::alt('Y'):
        view::setChannelContent(workingSession, v, 0.0f);
        redraw(v);
        break;
      case key::kEnter:
      case key::kEsc:
      case key::kF10:
        setVideoMode(kTextMode, 0);
        changed = v.changed;
        return;
      default:
        showStatus = false;
        break;
    }
  }
}

}  // namespace qfv
