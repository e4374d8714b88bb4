#pragma once
// Synthetic spectra of known sites for the site-model fit tests: lines by direct formula,
// seeded Poisson-like noise, and the model and value look-ups the tests share.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"
#include "fit/sites/site_lines.h"
#include "tests/support/fit_fixtures.h"

namespace qfv::sites::test {

constexpr double kPi = 3.14159265358979323846;

inline double lorentz(double v, double p, double w) { return (0.5 * w / kPi) / ((v - p) * (v - p) + 0.25 * w * w); }

// A sextet's six lines: positions from the field, areas 3:2:1:1:2:3.
inline double sextetDip(double v, double shift, double field, double quad, double width, double area) {
  const double share[6] = {3, 2, 1, 1, 2, 3};
  double s = 0.0;
  for (size_t i = 0; i < 6; ++i)
    s += area * share[i] / 12.0 * lorentz(v, shift + kSextetMmPerSPerTesla[i] * field + kSextetQuadrupole[i] * quad, width);
  return s;
}

inline double doubletDip(double v, double shift, double splitting, double width, double area) {
  return 0.5 * area * (lorentz(v, shift - 0.5 * splitting, width) + lorentz(v, shift + 0.5 * splitting, width));
}

// 512 channels over +-range mm/s, counts with Gaussian noise of the Poisson variance.
inline ModelFitRequest spectrum(const std::function<double(double)>& truth, uint64_t seed, double range = 10.0) {
  fixture::Noise noise(seed);
  ModelFitRequest r;
  for (int n = 0; n < 512; ++n) {
    const double v = -range + 2.0 * range * (n + 0.5) / 512.0;
    const double mean = truth(v);
    const double c = std::floor(mean + std::sqrt(mean) * noise.gaussian() + 0.5);
    r.velocity.push_back(v);
    r.counts.push_back(c);
    r.weights.push_back(c > 0.0 ? 1.0 / c : 0.0);
  }
  return r;
}

inline SiteModel model(const std::string& text) {
  const ModelRead r = readModelText(text);
  EXPECT_TRUE(r.ok) << r.line << ": " << r.message;
  return r.model;
}

inline const FittedValue& value(const ModelFitOutcome& o, const std::string& name) {
  for (const FittedValue& v : o.parameters)
    if (v.name == name) return v;
  static FittedValue none;
  ADD_FAILURE() << "no value " << name;
  return none;
}

}  // namespace qfv::sites::test
