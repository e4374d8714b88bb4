#include "fit/tmatrix_writer.h"

#include <algorithm>
#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "console/open_file.h"
#include "console/widgets.h"
#include "core/commands.h"
#include "core/state.h"
#include "fit/tmatrix_text.h"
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
  bool failed = false;
  openInDirectory(profile.tmatrixDir, profile.tmatrixFileName, failed, kFileUnit, "FORMATTED", "UNKNOWN");
  if (failed) {
    failAndWait(" Failed to open file");
    return;
  }
  int32_t counter = 0;
  writeTmatrixItems(kFileUnit, false, counter);
  if (!io::close(kFileUnit)) failAndWait(" Failed to write file");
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

void writeTmatrixItems(int unit, bool screen, int32_t& counter) {
  const FitModel& m = fitModel;
  const float s = calibration.calFactor;
  const bool intensity = spectrum.intensityMode;
  bool error = false;  // write errors are not reported
  auto number = [&](float v, int decimals) {
    if (screen) writeNumber(unit, v, decimals, true, true, error);
    else writeNumber(unit, v, decimals, false, false, error);
  };
  auto text = [&](const std::string& t) {
    if (screen) pageCounter(counter);
    io::writeRecord(unit, screen ? " " + t : t);
  };
  auto coefficient = [&](CoefKind kind, float v) {
    if (screen) pageCounter(counter);
    number(toVelocityUnits(kind, v, s, intensity), 8);
  };

  for (int32_t item : TmatrixHeader::of(m).v) number(static_cast<float>(item), 0);
  text(m.tmatrixTitle.str());

  // Counts are kept within the capacities whatever a restored state holds.
  const int lines = std::clamp(m.lineCount, 0, kMaxLines);
  int k = 0;
  auto name = [&]() { text(m.paramNames[std::min(k++, kMaxParams - 1)].str()); };
  if (m.hasCurvature == 1) {
    name();
    coefficient(CoefKind::kCurvature, m.curvatureCoef);
  }
  if (m.hasSlope == 1) {
    name();
    coefficient(CoefKind::kSlope, m.slopeCoef);
  }
  if (m.hasBaseLine == 1) {
    name();
    coefficient(CoefKind::kBaseLine, m.baseLineCoef);
  }
  struct Kind {
    int32_t count;
    const float* matrix;
    CoefKind kind;
  };
  const Kind kinds[] = {{m.ampParamCount, m.amplitudeMatrix.data(), CoefKind::kAmplitude},
                        {m.posParamCount, m.positionMatrix.data(), CoefKind::kPosition},
                        {m.widthParamCount, m.widthMatrix.data(), CoefKind::kWidth}};
  for (const Kind& kind : kinds) {
    const int count = std::clamp(kind.count, 0, kMaxPerKind);
    for (int j = 1; j <= count; ++j) {
      name();
      for (int i = 1; i <= lines; ++i) coefficient(kind.kind, kind.matrix[FitModel::at(i, j)]);
    }
  }
  if (screen) pageCounter(counter);
  io::writeRecord(unit, screen ? " ETM" : "ETM");
}

void writeTmatrix(int mode) {
  if (mode == 1) {
    writeToFile();
    return;
  }
  int32_t counter = 6;
  writeTmatrixItems(out(), true, counter);
  counter = 33;
  pageCounter(counter);
}

}  // namespace qfv
