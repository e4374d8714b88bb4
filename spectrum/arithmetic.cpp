// EDITOR "F7: STRIP SPECTRA": factor and constant, the second spectrum from the picker, or
// the current spectrum alone when nothing is chosen.
#include "spectrum/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "console/bios.h"
#include "console/file_picker.h"
#include "console/messages.h"
#include "console/widgets.h"
#include "core/commands.h"
#include "core/edit_helpers.h"
#include "io/format.h"
#include "io/unit.h"
#include "spectrum/file_names.h"

namespace qfv {

namespace {

void write(const std::string& record, bool advance = true) {
  io::writeRecord(consoleUnits.outputUnit, record, advance);
}

// Asks until the answer reads as a number; ENTER keeps the value.
void askNumber(const std::string& text, float& value) {
  for (;;) {
    write(text, false);
    bool error = false;
    readNumber(value, true, consoleUnits.inputUnit, error);
    if (!error) return;
    write(std::string(" Keyboard I/O error. Try again.") + " " + "Any key to continue", false);
    readKey();
  }
}

void outOfRange() { messageAndWait(" Result out of range: spectrum not changed"); }

void finish() {
  spectrum.fitFirst = 6;
  spectrum.fitLast = spectrum.channelCount - 5;
  keepFitRangeValid();
  computeDisplayRange();
  flags.hasSpectrum = true;
}

// The second spectrum times the factor plus the constant, added to the current one.
bool stripFile(const FileName& path, float factor, float constant) {
  ChannelCounts second{};
  Title title;
  int32_t count = 0;
  bool failed = false;
  int32_t code = 0;
  readSpectrumFile(path, title, second, count, failed, code);
  if (!failed && second[0] < 0.0f) {
    // A divided spectrum: the ratios without their errors, the first channel unmarked.
    count /= 2;
    second[0] = -second[0] - 1.0f;
    if (count < 1) code = kReadNoChannels;
  }
  if (failed || count < 1) {
    clearScreen();
    io::console().closeRecord();
    messageAndWait(readerErrorText(code));
    return false;
  }
  const int32_t kept = std::min(count, spectrum.channelCount);
  if (!scaleAndShift(second, count, factor, constant)) {
    outOfRange();
    return false;
  }
  ChannelCounts sum = spectrum.counts;
  for (int32_t i = 0; i < kept; ++i) {
    sum[static_cast<size_t>(i)] = second[static_cast<size_t>(i)] + sum[static_cast<size_t>(i)];
    if (!std::isfinite(sum[static_cast<size_t>(i)])) {
      outOfRange();
      return false;
    }
  }
  spectrum.counts = sum;
  spectrum.title = title;
  spectrum.channelCount = kept;
  return true;
}

// No file chosen: the factor and constant may be applied to the current spectrum.
bool scaleCurrent(float factor, float constant) {
  write(" ");
  write(" No spectrum chosen ");
  write(" to multiply the current spectrum by : " + io::formatG(factor, 10, 3));
  write(" and  add to the current spectrum    : " + io::formatG(constant, 10, 3));
  write(" press ENTER else ESC ", false);
  if (readKey() != 13) return false;
  if (!scaleAndShift(spectrum.counts, spectrum.channelCount, factor, constant)) {
    outOfRange();
    return false;
  }
  return true;
}

}  // namespace

bool scaleAndShift(ChannelCounts& values, int32_t count, float factor, float constant) {
  ChannelCounts result = values;
  const int32_t n = std::clamp(count, 0, kMaxChannels);
  for (int32_t i = 0; i < n; ++i) {
    const float product = values[static_cast<size_t>(i)] * factor;
    result[static_cast<size_t>(i)] = product + constant;
    if (!std::isfinite(result[static_cast<size_t>(i)])) return false;
  }
  values = result;
  return true;
}

void stripSpectra(bool& failed) {
  float constant = 0.0f;
  float factor = -1.0f;
  askNumber(" Constant to add or ENTER:", constant);
  askNumber(" Strip factor (ENTER for -1.0 to subtract):", factor);
  failed = false;

  const std::string pattern = spectrumSearchPattern().substr(0, FileName::size());
  int16_t status = 0;
  std::string chosen = toCountedString(FileName().view());
  pickFile(toCountedString(pattern), status, chosen);
  const FileName path(upperCase(fromCountedString(chosen).view()));
  const std::string whole = countedText(chosen);

  bool changed = false;
  if (status == 0 && whole.size() > FileName::size()) {
    // Cut to its field the name would be another file's: refused.
    clearScreen();
    io::console().closeRecord();
    fileNameTooLong(whole);
    clearScreen();
  } else if (status == 0) {
    changed = stripFile(path, factor, constant);
  } else if (status == 1) {
    changed = scaleCurrent(factor, constant);
  } else {
    clearScreen();
  }
  failed = !changed;
  if (changed) finish();
}

}  // namespace qfv
