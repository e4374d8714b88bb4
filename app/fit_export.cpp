/*
 * Lays out measured counts, model, base line and site curves as tab-separated text, one row per
 * channel. curveTable computes the curves from the global working state, so the spectrum,
 * calibration, model and parameter values there must belong to the same fit; curveTableText only
 * formats rows it is given. Both start from the same header, and a blank velocity still keeps its
 * tab so that later columns stay in place.
 */
#include "app/fit_export.h"
#include "dialogs/working_forms.h"

#include <cmath>
#include <cstdio>

#include "state/state.h"
#include "fit/line_shape.h"
#include "fit/line_table.h"
#include "fit/model_curve.h"
#include "fit/normal_equations.h"
#include "io/unit.h"

namespace qfv::batch {

namespace {

// Nine significant digits are enough to recover any float exactly, and even a signed value with a
// three-digit exponent fits the buffer.
std::string number(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.9g", v);
  return s;
}

// Tabs and line ends in a site's name would break the columns.
std::string column(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

std::string curveTable(const std::vector<SiteLines>& sites) {
  std::string t = "channel\tvelocity\tcounts\terror\tmodel\tbase_line";
  for (const SiteLines& s : sites) t += "\t" + column(s.name);
  t += "\n";
  // A model beyond capacity yields the header alone, before any line table is computed.
  if (!modelWithinCapacity(fitModel)) return t;
  LineTable table{};
  computeLineTable(fitModel, fitResult.paramValues.data(), table);
  const FitInputs in = workingFitInputs();
  for (int32_t n = 1; n <= spectrum.channelCount; ++n) {
    const float c = spectrum.counts[static_cast<size_t>(n - 1)];
    // A divided spectrum keeps its errors behind its counts: with 256 channels, the error of
    // channel 1 is at index 256. Otherwise the error is the square root of the count, 10 for 100,
    // and 0 for counts not above zero.
    const float e = flags.divided ? spectrum.counts[static_cast<size_t>(n + spectrum.channelCount - 1)]
                                  : (c > 0.0f ? std::sqrt(c) : 0.0f);
    const float x = modelAbscissa(in, n);
    // With curvature 0.01, slope 0.5, base 100 and x = 10 this is (0.1 + 0.5) * 10 + 100 = 106.
    const float b = (table[kCurvatureSlot] * x + table[kSlopeSlot]) * x + table[kBaseLineSlot];
    t += std::to_string(n) + "\t";
    // As the figure places it: the linear scale runs on over the channels, a sine is its table.
    if (flags.calibrated)
      t += number(flags.linearScale ? (static_cast<double>(n) - static_cast<double>(calibration.calCentre)) *
                                          static_cast<double>(calibration.calFactor)
                                    : static_cast<double>(calibration.velocity[static_cast<size_t>(n - 1)]));
    t += "\t" + number(c) + "\t" + number(e) + "\t" +
         number(evaluateModel(fitModel, table, spectrum.intensityMode, x).value) + "\t" + number(b);
    for (const SiteLines& s : sites) {
      // Each site starts again from the base line, so its curve holds its own lines and no other
      // site's.
      float y = b;
      for (int i : s.lines) {
        const float a = table[static_cast<size_t>(lineSlot(i))];
        const float p = table[static_cast<size_t>(lineSlot(i) + 1)];
        const float w = table[static_cast<size_t>(lineSlot(i) + 2)];
        if (w != 0.0f) y += spectrum.intensityMode ? intensityLine(a, p, w, x) : amplitudeLine(a, p, w, x);
      }
      t += "\t" + number(y);
    }
    t += "\n";
  }
  return t;
}

std::string curveTableText(const std::vector<std::string>& siteNames, const std::vector<CurveRow>& rows) {
  std::string t = "channel\tvelocity\tcounts\terror\tmodel\tbase_line";
  for (const std::string& s : siteNames) t += "\t" + column(s);
  t += "\n";
  for (const CurveRow& r : rows) {
    // Site values follow in the order of siteNames; each row needs as many as there are names, or
    // its columns no longer match the header.
    t += std::to_string(r.channel) + "\t" + (std::isfinite(r.velocity) ? number(r.velocity) : std::string()) + "\t" +
         number(r.counts) + "\t" + number(r.error) + "\t" + number(r.model) + "\t" + number(r.baseLine);
    for (double y : r.sites) t += "\t" + number(y);
    t += "\n";
  }
  return t;
}

bool writeCurveTable(const std::string& path, const std::vector<SiteLines>& sites) {
  return io::replaceFileAtomically(path, curveTable(sites));
}

}  // namespace qfv::batch
