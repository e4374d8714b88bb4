#pragma once
// Test support for the operations on a session: a session with the default profile, spectrum
// files written byte by byte in both formats, the demo T-matrix, and a synthetic sextet
// spectrum taken through the read, calibration, T-matrix and parameter entry operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program/profile.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "fit/fit_operations.h"
#include "spectrum/spectrum_operations.h"
#include "tests/support/fit_fixtures.h"

namespace qfv::test {

// A session at its start-up values with the default profile and the given options.
inline std::unique_ptr<Session> freshSession(std::initializer_list<std::pair<int, int>> options = {}) {
  auto s = std::make_unique<Session>();
  initSession(*s);
  setDefaultProfile(s->profile);
  for (auto [n, v] : options) s->profile.option(n) = v;
  applyDerivedValues(*s);
  return s;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string demoFile(const std::string& relative) {
  return readBytes(std::string(QFV_SOURCE_DIR) + "/examples/demo/" + relative);
}

// The demo sextet's T-matrix as read from its file.
inline ParsedTmatrix parseTmatrixFile() { return parseTmatrix(demoFile("TM/FESEXT.TM"), "FESEXT.TM"); }

// An ASCII spectrum: the title line, then one count a line, CR LF ended.
inline std::string asciiSpectrum(const std::string& title, const std::vector<float>& counts) {
  std::string text = title + "\r\n";
  char line[40];
  for (float c : counts) {
    std::snprintf(line, sizeof line, " %.9g\r\n", static_cast<double>(c));
    text += line;
  }
  return text;
}

// One record in blocks of at most 128 bytes: 81 hex marks a full block that the record
// continues after, any other length byte its last block.
inline std::string framedRecord(const std::string& data) {
  std::string out;
  size_t at = 0;
  while (data.size() - at > 128) {
    out += '\x81' + data.substr(at, 128) + '\x81';
    at += 128;
  }
  const char r = static_cast<char>(data.size() - at);
  return out + r + data.substr(at) + r;
}

// An unformatted spectrum: the mark "K", record 1 (count and title), record 2 (the counts as
// little-endian single-precision reals), the end mark 82 hex.
inline std::string unformattedSpectrum(const std::string& title, const std::vector<float>& counts) {
  const int32_t n = static_cast<int32_t>(counts.size());
  std::string first(4, '\0');
  for (int b = 0; b < 4; ++b) first[b] = static_cast<char>((static_cast<uint32_t>(n) >> (8 * b)) & 0xFF);
  std::string padded = title;
  padded.resize(72, ' ');
  first += padded;
  std::string second;
  for (float c : counts) {
    uint32_t bits = 0;
    std::memcpy(&bits, &c, 4);
    for (int b = 0; b < 4; ++b) second += static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return "K" + framedRecord(first) + framedRecord(second) + '\x82';
}

// The sextet of the fixtures, known values, on 512 channels of s mm/s each about centre, with
// the noise of the seed: the counts as a spectrum file holds them.
inline std::vector<float> sextetCounts(float s, float centre, uint64_t seed, float* truth) {
  auto model = std::make_unique<FitModel>();
  fixture::makeSextet(*model, s, centre, false);
  fixture::sextetValues(truth, false);
  SpectrumData data;
  fixture::Noise noise(seed);
  fixture::makeSpectrum(data, *model, truth, 512, &noise);
  return std::vector<float>(data.counts.begin(), data.counts.begin() + 512);
}

// Start values off the truth, as a user would guess them.
inline std::vector<float> sextetStart(const float* truth) {
  return {truth[0] * 1.002f, truth[1] * 0.8f, truth[2] + 0.04f, truth[3] - 0.3f, truth[4] + 0.02f, truth[5] * 1.2f};
}

// Read, calibrated linearly, the demo sextet T-matrix given and start values entered; the
// session is then ready for startFit. Failures are test failures.
inline void prepareSextetFit(Session& s, const std::string& spectrumPath, float factor, float centre,
                             const ParsedTmatrix& tmatrix, const std::vector<float>& start,
                             const std::vector<int32_t>& fix = {}) {
  ASSERT_TRUE(readSpectrum(s, {spectrumPath, "SEXTET.ASC"}).ok);
  s.profile.option(Option::kCalibrationType) = 0;
  CalibrationRequest cal;
  cal.factor = factor;
  cal.centre = centre;
  ASSERT_EQ(calibrate(s, cal).status, CalibrationStatus::kCalibrated);
  ASSERT_TRUE(applyTmatrix(s, tmatrix).ok);
  ParameterRequest entry;
  entry.start = start;
  entry.fix = fix;
  const ParameterOutcome p = enterParameters(s, tmatrix, entry);
  ASSERT_EQ(p.status, ParameterStatus::kEntered) << p.message;
}

}  // namespace qfv::test
