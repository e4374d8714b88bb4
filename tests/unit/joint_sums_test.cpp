// The joint fit's normal matrix against one built in the test: the series' curves written out
// here, their derivatives by central differences, the covariance the dense inverse of J'WJ.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/joint/debye.h"
#include "fit/joint/joint_fit.h"
#include "fit/joint/joint_model.h"
#include "fit/sites/linear_algebra.h"
#include "fit/sites/model_file.h"
#include "tests/support/fit_fixtures.h"

namespace qfv::joint {
namespace {

constexpr double kPi = 3.14159265358979323846;
const double kTemperatures[] = {20.0, 90.0, 160.0, 230.0, 300.0};

// Lorentzian of unit area with full width w at half height: the peak is 2 / (pi w), about 2.27 for
// w = 0.28, and it halves at v = p ± w / 2.
double lorentz(double v, double p, double w) { return (0.5 * w / kPi) / ((v - p) * (v - p) + 0.25 * w * w); }

// A sloped base line and a doublet whose shift and area follow the Debye laws, splitting and width shared.
struct Point {
  // Brace initialisation fills these by position, so their order has to match the truth below and
  // the order in which the test's point() hands over the fit's values. The first two belong to one
  // spectrum, the other six to the whole series.
  double base, slope, splitting, width, delta0, thetaShift, areaAtZero, thetaFraction;
};
double curve(const Point& p, double t, double v) {
  const double shift = p.delta0 + secondOrderDopplerShift(t, p.thetaShift).value;
  const double area = p.areaAtZero * recoilFreeFractionRatio(t, p.thetaFraction).value;
  // Each line takes half the area and sits half the splitting from the shift, so a splitting of
  // 0.75 puts them 0.375 either side. The minus sign makes them dips in the base line.
  return p.base + p.slope * v - 0.5 * area * (lorentz(v, shift - 0.5 * p.splitting, p.width) + lorentz(v, shift + 0.5 * p.splitting, p.width));
}

// Both theta values start away from the 450 and 380 that make the data, so the fit has to move
// them.
const char* const kJoint = R"(
[joint]
shared = ["fe.quadrupole_splitting", "fe.width"]
[[joint.law]]
value = "fe.isomer_shift"
law = "debye_shift"
variable = "temperature"
theta = 400
[[joint.law]]
value = "fe.area"
law = "debye_fraction"
variable = "temperature"
theta = 330
)";

TEST(JointSums, CovarianceIsTheInverseOfTheDifferencedNormalMatrix) {
  JointRequest request;
  const Point truth{1.0E6, 60.0, 0.75, 0.28, 0.45, 450.0, 40000.0, 380.0};
  for (size_t k = 0; k < std::size(kTemperatures); ++k) {
    // A seed for each spectrum keeps the noise repeatable from run to run and different between
    // temperatures.
    fixture::Noise noise(40 + k);
    JointSpectrum s;
    s.name = "T" + std::to_string(k);
    // The key has to be the laws' variable name, since the temperature reaches the fit only
    // through this text.
    s.metadata = {{"temperature", std::to_string(kTemperatures[k])}};
    for (int n = 0; n < 512; ++n) {
      // Channel centres: 512 steps of 1/64 from -3.9921875 to 3.9921875, symmetric about zero.
      const double v = -4.0 + 8.0 * (n + 0.5) / 512.0;
      const double mean = curve(truth, kTemperatures[k], v);
      const double c = std::floor(mean + std::sqrt(mean) * noise.gaussian() + 0.5);
      s.velocity.push_back(v);
      s.counts.push_back(c);
      // Inverse of the counting variance. Counts stay near a million, the dips taking only some
      // tens of thousands, so the division never meets zero.
      s.weights.push_back(1.0 / c);
    }
    request.spectra.push_back(std::move(s));
  }
  // The lines alone take the one pass over the channels; a Gaussian spread held at zero, the
  // stored columns.
  for (const char* sigma : {"", "sigma = { value = 0, fixed = true }\n"}) {
    SCOPED_TRACE(sigma);
    // The sigma line has to come straight after the doublet's keys and before the joint tables, or
    // it would belong to another table.
    const std::string text = std::string("[background]\nbase_line = 1.0e6\nslope = 0.0\n[fe]\nkind = \"doublet\"\n"
                                         "isomer_shift = 0.40\nquadrupole_splitting = 0.70\nwidth = 0.30\narea = 35000\n") +
                             sigma + kJoint;
    const sites::ModelRead m = sites::readModelText(text);
    ASSERT_TRUE(m.ok) << m.message;
    const JointRead j = readJointText(text, m.model);
    ASSERT_TRUE(j.ok) << j.message;
    const JointOutcome o = fitJoint(m.model, j.laws, request);
    ASSERT_EQ(o.status, JointStatus::kConverged) << o.message;
    ASSERT_TRUE(o.covarianceDefined);
    auto shared = [&](const std::string& name) {
      for (const JointValueResult& v : o.values)
        if (v.name == name) return v.value;
      // An ASSERT cannot be used in a lambda that returns a value, so a missing name is recorded
      // as a failure and zero is returned.
      ADD_FAILURE() << "no value " << name;
      return 0.0;
    };
    // The fit's variables by its own names: each spectrum's base line and slope, then the series'.
    const std::vector<std::string> sharedNames = {"fe.quadrupole_splitting", "fe.width", "fe.isomer_shift.delta0",
                                                  "fe.isomer_shift.theta_D", "fe.area.at_0K", "fe.area.theta_D"};
    // Five spectra with two values each and six for the series give 16 variables.
    const size_t spectra = request.spectra.size(), count = 2 * spectra + sharedNames.size();
    ASSERT_EQ(o.names.size(), count);
    std::vector<double> z;
    for (size_t k = 0; k < spectra; ++k) {
      EXPECT_EQ(o.names[2 * k], request.spectra[k].name + ": background.base_line");
      EXPECT_EQ(o.names[2 * k + 1], request.spectra[k].name + ": background.slope");
      z.push_back(o.spectra[k].parameters[0].value);
      z.push_back(o.spectra[k].parameters[1].value);
    }
    for (size_t g = 0; g < sharedNames.size(); ++g) {
      EXPECT_EQ(o.names[2 * spectra + g], sharedNames[g]);
      z.push_back(shared(sharedNames[g]));
    }
    // Picks one spectrum's view of the full vector: for k = 3, entries 6 and 7, then the series'
    // values from entry 10 on.
    auto point = [&](const std::vector<double>& x, size_t k) {
      const double* g = x.data() + 2 * spectra;
      return Point{x[2 * k], x[2 * k + 1], g[0], g[1], g[2], g[3], g[4], g[5]};
    };
    // J'WJ over every spectrum, each spectrum's curve differenced by every variable.
    std::vector<double> normal(count * count, 0.0);
    std::vector<double> row(count);
    for (size_t k = 0; k < spectra; ++k) {
      const JointSpectrum& s = request.spectra[k];
      const double t = kTemperatures[k];
      for (size_t i = 0; i < s.velocity.size(); ++i) {
        const double v = s.velocity[i];
        // The derivatives below stand for the fit's only if both compute the same curve at the
        // solution, so this is checked in every channel first.
        ASSERT_NEAR(o.spectra[k].curve[i], curve(point(z, k), t, v), 1.0E-7) << k << " " << i;
        for (size_t a = 0; a < count; ++a) {
          // The step follows the variable's size, about 10 for the base line and 7.5e-6 for the
          // splitting. The floor keeps it at 1e-7 or more when a value is near zero.
          const double h = 1.0E-5 * std::max(std::fabs(z[a]), 1.0E-2);
          std::vector<double> up = z, down = z;
          up[a] += h;
          down[a] -= h;
          // Another spectrum's base line or slope leaves this curve unchanged, so its derivative
          // is exactly zero and the spectra are coupled only through the series' values.
          row[a] = (curve(point(up, k), t, v) - curve(point(down, k), t, v)) / (2.0 * h);
        }
        for (size_t a = 0; a < count; ++a)
          for (size_t b = 0; b < count; ++b) normal[a * count + b] += s.weights[i] * row[a] * row[b];
      }
    }
    std::vector<double> inverse;
    ASSERT_TRUE(sites::symmetricInverse(normal, static_cast<int>(count), inverse));
    for (size_t a = 0; a < count; ++a)
      for (size_t b = 0; b < count; ++b) {
        // Entries differ by many orders of magnitude, so the tolerance is relative to the product
        // of the two standard errors: a millionth in the correlation, or of the variance on the
        // diagonal. The inverse is compared as it is, with no reduced chi-square factor.
        const double scale = std::sqrt(inverse[a * count + a] * inverse[b * count + b]);
        EXPECT_NEAR(o.covariance.at(static_cast<int>(a), static_cast<int>(b)), inverse[a * count + b], 1.0E-6 * scale)
            << o.names[a] << " / " << o.names[b];
      }
  }
}

}  // namespace
}  // namespace qfv::joint
