// Loading and saving the profile "QFV.PIF", and the state values derived from it.
#include <cstdint>
#include <string>

#include "console/bios.h"
#include "dos/open_file.h"
#include "console/widgets.h"
#include "app/commands.h"
#include "core/profile.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kProfileUnit = 2;
constexpr uint8_t kTextAttr = 0x07;

constexpr int32_t kDefaultOptions[21] = {0,      1, 0, 0, 0, 1, 195, 91200, 580013, 1, 0,
                                         0,      0, 1, 0, 1, 1, 0,   0,     0,      14};

bool blankOrTab(char c) { return c == ' ' || c == '\t'; }

// Optional sign and digits only, at most 18 of them.
bool parsePlainInteger(std::string_view s, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size() || s.size() - i > 18) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// I7, but a value wider than 7 columns is written in full: asterisks would lose it.
std::string optionLine(int32_t v) {
  std::string s = std::to_string(v);
  return s.size() < 7 ? std::string(7 - s.size(), ' ') + s : s;
}

bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

void applyDerivedValues() { applyDerivedValues(workingSession); }

}  // namespace

void applyDerivedValues(Session& s) {
  SpectrumData& spectrum = s.spectrum;
  StateFlags& flags = s.flags;
  Calibration& calibration = s.calibration;
  PlotState& plotState = s.plotState;
  int32_t* o = s.profile.iacs.data();
  if (o[5] > 2) o[5] = 2;
  spectrum.intensityMode = o[3] == 1;
  flags.folded = false;
  flags.linearScale = o[17] != 1;
  for (int i = 1; i <= kMaxChannels; ++i) calibration.velocity[i - 1] = static_cast<float>(i);
  s.menuTexts.items[kFitMenu][1] =
      o[18] == 1 ? makeMenuText("F2: T-MX from KEYBOARD", 23) : makeMenuText("F2: T-MX from FILE", 19);
  plotState.showVelocityScale = 1;
  plotState.showCountScale = 1;
  plotState.drawFrame = 1;
  plotState.frameLeft = 0;
  plotState.frameRight = o[19] == 1 ? 719 : 639;
  plotState.frameTop = o[19] == 1 ? 24 : (o[19] == 2 ? 36 : 18);
  plotState.frameBottom = o[19] == 1 ? 279 : (o[19] == 2 ? 359 : 179);
  plotState.autoScale = 1;
  plotState.plotReserved = 1;
}


FileName profileFileName() { return FileName("QFV.PIF"); }

void setDefaultProfile() { setDefaultProfile(profile); }

void setDefaultProfile(Profile& profile) {
  for (int n = 1; n <= 20; ++n) profile.iacs[n] = kDefaultOptions[n];
  profile.spectrumDir = "A:";
  profile.tmatrixDir = "C:\\QFV\\TM";
}

bool parseProfileText(std::string_view text, Profile& p) {
  size_t pos = 0;
  auto next = [&](std::string& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line.assign(text.substr(pos, end - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    return true;
  };
  bool proper = true;
  std::string line;
  for (int n = 1; n <= 20 && proper; ++n) proper = next(line) && profileNumber(line, p.iacs[n]);
  if (proper && (proper = next(line))) p.spectrumDir = line;
  if (proper && (proper = next(line))) p.tmatrixDir = line;
  if (proper) proper = next(line) && line.substr(0, 72).find("EPIF") != std::string::npos;
  return proper;
}

std::string formatInt(int64_t value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<size_t>(width), '*');
  return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

bool readIntegerField(std::string_view answer, int width, int32_t& value) {
  std::string digits;
  for (char c : answer.substr(0, static_cast<size_t>(width)))
    if (!blankOrTab(c)) digits.push_back(c);
  if (digits.empty()) {
    value = 0;
    return true;
  }
  int64_t v = 0;
  if (!parsePlainInteger(digits, v) || !fitsInt32(v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool readIntegerAnswer(int width, int32_t& value) {
  std::string line;
  if (!io::readRecord(consoleUnits.inputUnit, line)) return false;
  return readIntegerField(line, width, value);
}

void writeTextAt(int column, int row, std::string_view text) {
  int c = column;
  for (unsigned char ch : text) {
    if (c >= 80) break;
    setCursor(c++, row);
    writeCell(ch, kTextAttr);
  }
  setCursor(c < 80 ? c : 79, row);
  io::console().closeRecord();
}

void blankRow(int row) { writeTextAt(0, row, std::string(80, ' ')); }

bool profileNumber(std::string_view line, int32_t& value) {
  std::string_view s = line.substr(0, 40);
  std::string_view t = s;
  while (!t.empty() && blankOrTab(t.front())) t.remove_prefix(1);
  while (!t.empty() && blankOrTab(t.back())) t.remove_suffix(1);
  // Whole numbers are taken exactly; single precision would round those beyond 2^24.
  int64_t exact = 0;
  if (parsePlainInteger(t, exact)) {
    if (!fitsInt32(exact)) return false;
    value = static_cast<int32_t>(exact);
    return true;
  }
  float f = 0.0f;
  if (!parseNumber(s, f, false)) return false;
  if (!(f > -2147483649.0 && f < 2147483648.0)) return false;
  value = static_cast<int32_t>(f);  // truncates toward zero
  return true;
}

bool readProfileFile(const FileName& fileName, Profile& p) {
  bool failed = false;
  openInDirectory(FileName(), fileName, failed, kProfileUnit, "FORMATTED", "OLD");
  if (failed) return false;
  bool proper = true;
  std::string line;
  for (int n = 1; n <= 20 && proper; ++n)
    proper = io::readRecord(kProfileUnit, line) && profileNumber(line, p.iacs[n]);
  if (proper && (proper = io::readRecord(kProfileUnit, line))) p.spectrumDir = line;
  if (proper && (proper = io::readRecord(kProfileUnit, line))) p.tmatrixDir = line;
  if (proper) proper = io::readRecord(kProfileUnit, line) && line.substr(0, 72).find("EPIF") != std::string::npos;
  io::close(kProfileUnit);
  return proper;
}

bool saveProfile(const FileName& fileName) {
  bool failed = false;
  openInDirectory(FileName(), fileName, failed, kProfileUnit, "FORMATTED",
                  fileMissing(fileName) ? "NEW" : "OLD");
  if (failed) return false;
  bool ok = true;
  for (int n = 1; n <= 20; ++n) ok = io::writeRecord(kProfileUnit, optionLine(profile.iacs[n])) && ok;
  ok = io::writeRecord(kProfileUnit, profile.spectrumDir.view()) && ok;
  ok = io::writeRecord(kProfileUnit, profile.tmatrixDir.view()) && ok;
  ok = io::writeRecord(kProfileUnit, "EPIF" + std::string(60, ' ')) && ok;
  return io::close(kProfileUnit) && ok;
}

void loadProfile(const FileName& fileName) {
  Profile read = profile;
  if (readProfileFile(fileName, read)) {
    for (int n = 1; n <= 20; ++n) profile.iacs[n] = read.iacs[n];
    profile.spectrumDir = read.spectrumDir;
    profile.tmatrixDir = read.tmatrixDir;
  } else {
    clearScreen();
    io::console().closeRecord();
    writeTextAt(1, 23, " Proper QFV.PIF not found. Default profile taken  Any key to continue");
    readKey();
    setDefaultProfile();
  }
  applyDerivedValues();
}

}  // namespace qfv
