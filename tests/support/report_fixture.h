#pragma once
// Test support for the fit report: a fitted demo sextet in the working state, a fixed clock,
// printer settings for one test, and golden files under tests/data/reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "fit/normal_equations.h"
#include "platform/clock.h"
#include "tests/support/env_setting.h"

namespace qfv::test {

// 5 March 2026, 09:05:07.
inline void fixReportClock() { setFixedClock(ClockReading{2026, 3, 5, 9, 5, 7, 0}); }

inline void setCorrelation(int i, int j, float value) {
  fitResult.normalMatrix[FitResult::nm(i, j)] = value;
  fitResult.normalMatrix[FitResult::nm(j, i)] = value;
}

// The demo sextet (FESEXT.TM) fitted to the iron foil: six free parameters with their
// errors, fit statistics, a calibration and a correlation matrix with pairs at and around
// the 0.5 limit.
inline void fittedDemoSextet() {
  spectrum.fileName = "FE-FOIL.ASC";
  spectrum.title = "alpha-Fe calibration foil, 57Co(Rh), folded";
  spectrum.channelCount = 512;
  spectrum.fitFirst = 6;
  spectrum.fitLast = 507;
  calibration.calFactor = 0.125f;
  calibration.calCentre = 256.4f;
  flags.hasSpectrum = flags.hasTmatrix = flags.hasParameters = true;
  flags.fitDone = true;
  flags.calibrated = true;
  flags.linearScale = true;
  profile.tmatrixFileName = "FESEXT.TM";
  fitModel.tmatrixTitle = "Alpha-iron sextet: Isomer shift, Hyperfine field (T), Quadrupole shift";
  const char* names[6] = {"Base line", "Amplitude", "Isomer shift", "Hyperfine field", "Quadrupole shift", "Line width"};
  const float values[6] = {1000123.5f, 21345.67f, -0.10872f, 33.0412f, 0.00134f, 0.23871f};
  const float errors[6] = {41.25f, 88.5f, 0.00061f, 0.0047f, 0.00059f, 0.00093f};
  fitResult.freeCount = 6;
  fitResult.fixedCount = 0;
  for (int k = 1; k <= 6; ++k) {
    fitModel.paramNames[k - 1] = names[k - 1];
    fitResult.paramValues[k - 1] = values[k - 1];
    paramError(fitResult, k) = errors[k - 1];
    setCorrelation(k, k, 1.0f);
  }
  setCorrelation(1, 2, 0.5f);    // at the limit: not strong
  setCorrelation(1, 6, -0.5f);   // at the limit: not strong
  setCorrelation(2, 6, 0.731f);  // strong
  setCorrelation(3, 5, -0.62f);  // strong
  setCorrelation(4, 5, 0.499f);
  setCorrelation(2, 3, -0.012f);
  FitState& st = fitResult.state;
  st.interrupted = false;
  st.converged = true;
  st.iterationCount = 7;
  st.chiSquare = 512.84f;
  st.chiSquareReduced = 1.0378f;
  st.degreesOfFreedom = 496;
  st.misfit = 2.3456f;
  st.misfitError = 0.1234f;
  chiSquareDeviation(fitResult) = 0.5941f;
}

// A fit with n free parameters P1..Pn and a correlation matrix whose entry (i, j) is
// (i + j) / 100 off the diagonal (-1 when i + j is a multiple of 7).
inline void fittedGenericModel(int n) {
  fittedDemoSextet();
  fitResult.freeCount = n;
  for (int k = 1; k <= n; ++k) {
    fitModel.paramNames[k - 1] = "P" + std::to_string(k);
    fitResult.paramValues[k - 1] = 10.0f * static_cast<float>(k) + 0.125f;
    paramError(fitResult, k) = 0.01f * static_cast<float>(k);
    for (int j = 1; j <= n; ++j) {
      float m = j == k ? 1.0f : static_cast<float>(k + j) / 100.0f;
      if (j != k && (k + j) % 7 == 0) m = -1.0f;
      fitResult.normalMatrix[FitResult::nm(k, j)] = m;
    }
  }
}

inline std::string goldenPath(const std::string& name) {
  return std::string(QFV_SOURCE_DIR) + "/tests/data/reports/" + name + ".txt";
}

inline std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Compares a report with its golden file line for line (UPDATE_GOLDEN=1 rewrites it).
inline void expectGolden(const std::string& name, const std::string& report) {
  const std::string path = goldenPath(name);
  if (const char* update = std::getenv("UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << report;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden " << path << " (run with UPDATE_GOLDEN=1)";
  std::stringstream ss;
  ss << in.rdbuf();
  const std::vector<std::string> want = crlfLines(ss.str());
  const std::vector<std::string> got = crlfLines(report);
  const size_t n = std::max(want.size(), got.size());
  int mismatches = 0;
  for (size_t i = 0; i < n && mismatches < 10; ++i) {
    const std::string w = i < want.size() ? want[i] : "<none>";
    const std::string g = i < got.size() ? got[i] : "<none>";
    if (w != g) {
      ++mismatches;
      ADD_FAILURE() << name << " line " << i + 1 << "\n  want: [" << w << "]\n  got:  [" << g << "]";
    }
  }
  EXPECT_EQ(want.size(), got.size()) << name << ": line count";
}


// As expectGolden, for reports of a real fit: the text must match exactly, the numbers
// within a relative tolerance, since the last digits of a fit's errors depend on how the
// compiler orders single-precision sums (optimised and sanitizer builds differ there).
inline void expectGoldenNumbersClose(const std::string& name, const std::string& report, double relTol) {
  const std::string path = goldenPath(name);
  if (const char* update = std::getenv("UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << report;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden " << path << " (run with UPDATE_GOLDEN=1)";
  std::stringstream ss;
  ss << in.rdbuf();
  const std::vector<std::string> want = crlfLines(ss.str());
  const std::vector<std::string> got = crlfLines(report);
  ASSERT_EQ(want.size(), got.size()) << name << ": line count";
  const std::regex number(R"([-+]?(\d+\.?\d*|\.\d+)([EeDd][-+]?\d+)?)");
  for (size_t i = 0; i < want.size(); ++i) {
    auto skeleton = [&](const std::string& line, std::vector<double>& values) {
      std::string out;
      auto begin = std::sregex_iterator(line.begin(), line.end(), number);
      size_t last = 0;
      for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out += line.substr(last, static_cast<size_t>(it->position()) - last) + "#";
        values.push_back(std::strtod(it->str().c_str(), nullptr));
        last = static_cast<size_t>(it->position() + it->length());
      }
      return out + line.substr(last);
    };
    std::vector<double> w, g;
    const std::string ws = skeleton(want[i], w);
    const std::string gs = skeleton(got[i], g);
    EXPECT_EQ(ws, gs) << name << " line " << i + 1 << "\n  want: [" << want[i] << "]\n  got:  [" << got[i] << "]";
    if (w.size() != g.size()) {
      ADD_FAILURE() << name << " line " << i + 1 << "\n  want: [" << want[i] << "]\n  got:  [" << got[i] << "]";
      continue;
    }
    for (size_t k = 0; k < w.size(); ++k) {
      const double tol = relTol * std::max({std::fabs(w[k]), std::fabs(g[k]), 1e-3});
      EXPECT_NEAR(w[k], g[k], tol) << name << " line " << i + 1 << "\n  want: [" << want[i] << "]\n  got:  [" << got[i] << "]";
    }
  }
}

}  // namespace qfv::test
