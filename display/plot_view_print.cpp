// The plot view's screen print and its Hercules number entry.
#include <cstdlib>
#include <string>

#include "console/bios.h"
#include "state/state.h"
#include "display/adapter.h"
#include "display/plot.h"
#include "display/plot_view.h"
#include "platform/keys.h"

namespace qfv::view {

namespace {

const std::string kNotReady = " PRINTER NOT READY !  ESC to QUIT ";

// The axis name that replaces the status and help lines in the printed picture.
void showAxisName(const ViewState& v) {
  if (v.hercules) {
    std::string line(29, ' ');
    line += flags.calibrated ? " Velocity (mm/s)" : " Velocity (channels)";
    line.resize(80, ' ');
    drawHerculesString(1, 24, line);
    drawHerculesString(1, 25, std::string(80, ' '));
  } else {
    std::string line(flags.calibrated ? 29 : 27, ' ');
    line += flags.calibrated ? " Velocity (mm/s)" : " Velocity (channels)";
    line.resize(flags.calibrated ? 150 : 148, ' ');
    biosTextAt(6, 23, line);
  }
}

// Printer number -1 (the display device is the screen) has no printer to ask: the
// picture file alone is made, so it counts as ready.
bool printerIsReady(int printer) {
  if (printer < 0) return true;
  int32_t flag = 1;
  printerStatus(printer, flag);
  return flag == 0;
}

}  // namespace

bool printTheScreen(ViewState& v) {
  toggleCursor(v.cursor);
  showAxisName(v);
  // In 64 bits: the magnitude of the most negative option value does not fit an int.
  const int64_t option16 = profile.option(Option::kReportDevice);
  int p = option16 < 0 ? (option16 < -2 ? 3 : static_cast<int>(-option16)) : (option16 > 2 ? 3 : static_cast<int>(option16));
  if (p == 2) {
    // Only LPT1 takes a screen print; the mark comes back so that the next move erases it.
    toggleCursor(v.cursor);
    return true;
  }
  if (p > 2) p = 1;
  for (;;) {
    if (printerIsReady(p - 1)) {
      if (!v.hercules) biosTextAt(1, 24, std::string(58, ' '));
      // A spooler that fails or hangs past its time leaves the printer not ready.
      if (printScreen()) {
        toggleCursor(v.cursor);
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

}  // namespace qfv::view
