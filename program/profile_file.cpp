// Loading and saving the profile "QFV.PIF", and the state values derived from it.
#include <cstdint>
#include <string>

#include "dos/open_file.h"
#include "io/number_io.h"
#include "io/text_lines.h"
#include "program/profile.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kProfileUnit = 2;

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

}  // namespace

void applyDerivedValues(Session& s) {
  int32_t* o = s.profile.iacs.data();
  if (o[5] > 2) o[5] = 2;
  s.spectrum.intensityMode = o[3] == 1;
  s.flags.folded = false;
  s.flags.linearScale = o[17] != 1;
  for (int i = 1; i <= kMaxChannels; ++i) s.calibration.velocity[i - 1] = static_cast<float>(i);
  setFitMenuItem2(s.menuTexts, o[18] == 1);
  PlotState& plot = s.plotState;
  plot.showVelocityScale = 1;
  plot.showCountScale = 1;
  plot.drawFrame = 1;
  plot.frameLeft = 0;
  plot.frameRight = o[19] == 1 ? 719 : 639;
  plot.frameTop = o[19] == 1 ? 24 : (o[19] == 2 ? 36 : 18);
  plot.frameBottom = o[19] == 1 ? 279 : (o[19] == 2 ? 359 : 179);
  plot.autoScale = 1;
  plot.plotReserved = 1;
}


FileName profileFileName() { return FileName("QFV.PIF"); }

void setDefaultProfile(Profile& p) {
  for (int n = 1; n <= 20; ++n) p.iacs[n] = kDefaultOptions[n];
  p.spectrumDir = "A:";
  p.tmatrixDir = "C:\\QFV\\TM";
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

bool parseProfileText(std::string_view text, Profile& p) {
  io::TextLines lines(text);
  auto next = [&](std::string& line) { return lines.next(line); };
  bool proper = true;
  std::string line;
  for (int n = 1; n <= 20 && proper; ++n) proper = next(line) && profileNumber(line, p.iacs[n]);
  if (proper && (proper = next(line))) p.spectrumDir = line;
  if (proper && (proper = next(line))) p.tmatrixDir = line;
  if (proper) proper = next(line) && line.substr(0, 72).find("EPIF") != std::string::npos;
  return proper;
}

ProfileSaveOutcome saveProfile(Session& s, const ProfileSaveRequest& r) {
  const Profile& p = s.profile;
  bool failed = false;
  openInDirectory(FileName(), r.fileName, failed, kProfileUnit, "FORMATTED",
                  fileMissing(r.fileName) ? "NEW" : "OLD");
  if (failed) return {ProfileSaveOutcome::Status::kOpenFailed, {" Failed to open " + r.fileName.trimmed()}};
  bool ok = true;
  for (int n = 1; n <= 20; ++n) ok = io::writeRecord(kProfileUnit, optionLine(p.iacs[n])) && ok;
  ok = io::writeRecord(kProfileUnit, p.spectrumDir.view()) && ok;
  ok = io::writeRecord(kProfileUnit, p.tmatrixDir.view()) && ok;
  ok = io::writeRecord(kProfileUnit, "EPIF" + std::string(60, ' ')) && ok;
  if (!io::close(kProfileUnit) || !ok)  // a file that did not reach the disk is reported as not opened
    return {ProfileSaveOutcome::Status::kOpenFailed, {" Failed to open " + r.fileName.trimmed()}};
  return {};
}

ProfileLoadOutcome loadProfile(Session& s, const ProfileLoadRequest& r) {
  ProfileLoadOutcome out;
  Profile read = s.profile;
  if (readProfileFile(r.fileName, read)) {
    for (int n = 1; n <= 20; ++n) s.profile.iacs[n] = read.iacs[n];
    s.profile.spectrumDir = read.spectrumDir;
    s.profile.tmatrixDir = read.tmatrixDir;
  } else {
    out.status = ProfileLoadOutcome::Status::kDefaultTaken;
    out.messages = {" Proper QFV.PIF not found. Default profile taken  Any key to continue"};
    setDefaultProfile(s.profile);
  }
  applyDerivedValues(s);
  return out;
}

OptionChangeOutcome changeOption(Session& s, const OptionChangeRequest& r) {
  if (r.item >= 1 && r.item <= 20) s.profile.iacs[static_cast<size_t>(r.item)] = r.value;
  else if (r.item == 21) s.profile.spectrumDir = r.directory;
  else if (r.item == 22) s.profile.tmatrixDir = r.directory;
  else return {OptionChangeOutcome::Status::kNoSuchItem};
  return {};
}

}  // namespace qfv
