// Line shapes and line positions of the site models: the Voigt profile against a direct
// numerical convolution, its derivatives against differences, the sextet against alpha-iron.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "fit/sites/line_profile.h"
#include "dialogs/working_forms.h"
#include "fit/sites/site_lines.h"

namespace qfv::sites {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The Gaussian of standard deviation sigma convolved with the Lorentzian, by the trapezoid rule.
double convolved(double x, double width, double sigma) {
  const int steps = 40000;
  const double span = 12.0 * sigma, h = 2.0 * span / steps;
  double s = 0.0;
  for (int k = 0; k <= steps; ++k) {
    const double t = -span + h * k;
    const double g = std::exp(-0.5 * t * t / (sigma * sigma)) / (sigma * std::sqrt(2.0 * kPi));
    const double u = x - t, hw = 0.5 * width;
    s += (k == 0 || k == steps ? 0.5 : 1.0) * g * hw / (kPi * (u * u + hw * hw));
  }
  return s * h;
}

struct VoigtCase {
  double x, width, sigma;
};

TEST(VoigtProfile, MatchesNumericalConvolutionAndItsDerivatives) {
  const VoigtCase cases[] = {{0.0, 0.25, 0.1},  {0.3, 0.25, 0.4},   {-2.0, 0.1, 0.05},
                             {5.0, 1.0, 1.0},   {0.05, 0.02, 0.5},  {1.5, 2.0, 0.01}};
  for (const VoigtCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.width << " sigma " << c.sigma);
    const double position = 0.2;
    const ProfileTerms t = voigt(c.x + position, position, c.width, c.sigma);
    const double reference = convolved(c.x, c.width, c.sigma);
    EXPECT_NEAR(t.value, reference, 1.0E-7 * reference + 1.0E-12);
    EXPECT_NEAR(voigtValue(c.x + position, position, c.width, c.sigma), t.value, 1.0E-12 * t.value);
    // Central differences of the profile in each argument.
    const double h = 1.0E-5;
    auto diff = [&](double dp, double dw, double ds) {
      return (voigtValue(c.x + position, position + dp * h, c.width + dw * h, c.sigma + ds * h) -
              voigtValue(c.x + position, position - dp * h, c.width - dw * h, c.sigma - ds * h)) /
             (2.0 * h);
    };
    const double scale = t.value / std::min(c.width, c.sigma);
    EXPECT_NEAR(t.dPosition, diff(1, 0, 0), 1.0E-6 * scale);
    EXPECT_NEAR(t.dWidth, diff(0, 1, 0), 1.0E-6 * scale);
    EXPECT_NEAR(t.dSigma, diff(0, 0, 1), 1.0E-6 * scale);
  }
}

TEST(VoigtProfile, WithoutGaussianIsTheLorentzian) {
  for (double x : {-1.0, 0.0, 0.13, 4.0}) {
    const ProfileTerms v = voigt(x, 0.1, 0.3, 0.0), l = lorentzian(x, 0.1, 0.3);
    EXPECT_DOUBLE_EQ(v.value, l.value);
    EXPECT_DOUBLE_EQ(v.value, 0.15 / (kPi * ((x - 0.1) * (x - 0.1) + 0.0225)));
    EXPECT_DOUBLE_EQ(v.dSigma, 0.0);
    const double h = 1.0E-6;
    EXPECT_NEAR(l.dPosition, (lorentzianValue(x, 0.1 + h, 0.3) - lorentzianValue(x, 0.1 - h, 0.3)) / (2 * h), 1E-6);
    EXPECT_NEAR(l.dWidth, (lorentzianValue(x, 0.1, 0.3 + h) - lorentzianValue(x, 0.1, 0.3 - h)) / (2 * h), 1E-6);
  }
}

TEST(SextetLines, ThirtyThreeTeslaGiveTheAlphaIronStandard) {
  // The three standard separations of alpha-iron, and its centroid at zero velocity.
  const std::array<double, 6>& c = kSextetMmPerSPerTesla;
  EXPECT_NEAR((c[5] - c[0]) * 33.0, 10.657, 1.0E-9);
  EXPECT_NEAR((c[4] - c[1]) * 33.0, 6.167, 1.0E-9);
  EXPECT_NEAR((c[3] - c[2]) * 33.0, 1.677, 1.0E-9);
  for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(c[i], -c[5 - i]);
  // The ratio of the splittings is the nuclear moments' (+0.0903 / spin 1/2, -0.1549 / spin 3/2).
  const double excited = (c[5] - c[4]) / 1.0, ground = c[3] - c[1];
  EXPECT_NEAR(excited / ground, (0.1549 / 1.5) / (0.0903 / 0.5), 0.002);
}

}  // namespace
}  // namespace qfv::sites
