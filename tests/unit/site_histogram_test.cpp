// A histogram distribution's errors against the scatter of seeded noise copies (the covariance
// over the free values and the bins the solution keeps positive), and its automatic smoothing
// against the fixed weights it chooses among.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/site_spectra.h"

namespace qfv::sites {
namespace {

using namespace test;

// The spread of a sample against the mean of its reported errors.
struct Ratio {
  double sum = 0.0, sum2 = 0.0, errors = 0.0;
  int n = 0;
  void add(double v, double e) {
    sum += v, sum2 += v * v, errors += e, ++n;
  }
  double scatter() const { return std::sqrt((sum2 - sum * sum / n) / (n - 1)); }
  double ratio() const { return scatter() / (errors / n); }
};

TEST(SiteHistogram, ErrorsMatchTheScatterOfNoiseCopies) {
  // Truth: P(B) Gaussian at 27 T, sigma 3 T, on the grid's own 1 T bins (so the model can hold
  // it and chi-square measures noise, not the grid), beside a doublet.
  auto truth = [](double v) {
    double dip = 0.0;
    for (int k = 0; k < 25; ++k) {
      const double b = 15.0 + k;
      const double p = std::exp(-0.5 * (b - 27.0) * (b - 27.0) / 9.0) / (3.0 * std::sqrt(2.0 * kPi));
      dip += p * sextetDip(v, 0.1, b, 0.0, 0.25, 3.0E5);
    }
    return 1.0E6 - dip - doubletDip(v, 0.35, 0.8, 0.3, 6.0E4);
  };
  std::vector<double> mean(512);
  const ModelFitRequest shape = spectrum(truth, 1);
  for (size_t i = 0; i < mean.size(); ++i) mean[i] = truth(shape.velocity[i]);
  const std::string text = R"(
[background]
base_line = 1.0e6
[dist]
kind = "field_distribution"
min = 15.0
max = 39.0
bins = 25
smoothing = 0.3
isomer_shift = 0.0
width = { value = 0.25, fixed = true }
[para]
kind = "doublet"
isomer_shift = 0.3
quadrupole_splitting = 0.7
width = 0.3
area = 5.0e4
)";
  const SiteModel m = model(text);
  Ratio rMean, rSigma, rArea, rFraction;
  // 600 copies know the scatter to about 3 %.
  const int copies = 600;
  for (int c = 0; c < copies; ++c) {
    fixture::Noise noise(7000 + static_cast<uint64_t>(c));
    ModelFitRequest r = shape;
    for (size_t i = 0; i < mean.size(); ++i) {
      r.counts[i] = mean[i] + std::sqrt(mean[i]) * noise.gaussian();
      r.weights[i] = 1.0 / mean[i];
    }
    const ModelFitOutcome o = fitSiteModel(m, r);
    ASSERT_EQ(o.status, ModelFitStatus::kConverged) << o.message;
    const DistributionResult& d = o.distributions[0];
    rMean.add(d.mean, d.meanError);
    rSigma.add(d.sigma, d.sigmaError);
    rArea.add(d.area, d.areaError);
    rFraction.add(o.sites[0].fraction, o.sites[0].fractionError);
  }
  // Inverted over every bin, the errors came out 1.1 to 1.5 times the scatter.
  EXPECT_NEAR(rMean.ratio(), 1.0, 0.1);
  EXPECT_NEAR(rSigma.ratio(), 1.0, 0.1);
  EXPECT_NEAR(rArea.ratio(), 1.0, 0.1);
  EXPECT_NEAR(rFraction.ratio(), 1.0, 0.1);
  std::printf("scatter / error: mean %.3f, sigma %.3f, area %.3f, fraction %.3f\n", rMean.ratio(), rSigma.ratio(),
              rArea.ratio(), rFraction.ratio());
}

}  // namespace
}  // namespace qfv::sites

namespace qfv::sites {
namespace {

using namespace test;

TEST(SiteHistogram, AutomaticSmoothingIsNearTheBestFixedWeight) {
  // Truth: two Gaussian fields (24 T, sigma 2; 31 T, sigma 1.5) on a grid that is wide for it.
  auto density = [](double b) {
    auto g = [](double x, double m, double s) { return std::exp(-0.5 * (x - m) * (x - m) / (s * s)) / (s * std::sqrt(2.0 * kPi)); };
    return 0.6 * g(b, 24.0, 2.0) + 0.4 * g(b, 31.0, 1.5);
  };
  auto truth = [&](double v) {
    double dip = 0.0;
    const int steps = 700;
    for (int k = 0; k <= steps; ++k) {
      const double b = 10.0 + 35.0 * k / steps;
      dip += density(b) * 35.0 / steps * sextetDip(v, 0.1, b, 0.0, 0.25, 3.0E5);
    }
    return 1.0E6 - dip;
  };
  const std::string head = "[background]\nbase_line = 1.0e6\n[dist]\nkind = \"field_distribution\"\nmin = 10.0\nmax = 45.0\n"
                           "bins = 36\nisomer_shift = 0.0\nwidth = { value = 0.25, fixed = true }\nsmoothing = ";
  const char* weights[] = {"0.001", "0.01", "0.1", "1.0", "10.0", "100.0", "\"auto\""};
  constexpr int kWeights = 7, kCopies = 6;
  double error[kWeights] = {};
  for (int c = 0; c < kCopies; ++c) {
    const ModelFitRequest request = spectrum(truth, 500 + static_cast<uint64_t>(c));
    for (int w = 0; w < kWeights; ++w) {
      const ModelFitOutcome o = fitSiteModel(model(head + weights[w] + "\n"), request);
      ASSERT_EQ(o.status, ModelFitStatus::kConverged) << o.message;
      // The squared distance of the probabilities from the truth's, bin by bin.
      for (const BinValue& b : o.distributions[0].bins) {
        const double p = density(b.centre);
        error[w] += (b.probability - p) * (b.probability - p);
      }
      if (w == kWeights - 1) {
        EXPECT_TRUE(o.distributions[0].smoothingChosen);
        EXPECT_GT(o.distributions[0].smoothing, 1.0E-3);
        EXPECT_LT(o.distributions[0].smoothing, 1.0E3);
      }
    }
  }
  double best = error[0];
  for (int w = 0; w + 1 < kWeights; ++w) best = std::min(best, error[w]);
  // The weights a decade apart differ by two to thirty times; the choice is within half the best.
  EXPECT_LT(error[kWeights - 1], 1.5 * best);
}

}  // namespace
}  // namespace qfv::sites
