// The tails, information criteria and runs test behind a site-model fit's warnings and its
// comparison of models, against values scipy.stats computes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/sites/fit_statistics.h"

namespace qfv::sites {
namespace {

TEST(FitStatistics, TailsAgreeWithScipy) {
  // scipy.stats.chi2.sf(chi2, dof)
  struct Chi {
    double chi2, dof, p;
  };
  const Chi chi[] = {{5.0, 3.0, 0.17179714429673351},     {480.0, 500.0, 0.73234993014598415},
                     {600.0, 500.0, 0.001377471877528201}, {0.5, 1.0, 0.47950012218695337},
                     {150.0, 100.5, 0.001010691495281755}, {30.0, 2.0, 3.0590232050182594e-07}};
  for (const Chi& c : chi) EXPECT_NEAR(chiSquareUpperTail(c.chi2, c.dof) / c.p, 1.0, 1E-9) << c.chi2 << " " << c.dof;
  // scipy.stats.f.sf(f, d1, d2)
  struct F {
    double f, d1, d2, p;
  };
  const F fs[] = {{3.2, 2, 500, 0.041598419636501939},
                  {0.5, 3, 40, 0.68441377661914204},
                  {12.0, 1, 100, 0.00078478272451541612},
                  {1.0, 4.5, 300.5, 0.41325516447812882}};
  for (const F& c : fs) EXPECT_NEAR(fUpperTail(c.f, c.d1, c.d2) / c.p, 1.0, 1E-9) << c.f;
  EXPECT_EQ(chiSquareUpperTail(0.0, 10.0), 1.0);
  EXPECT_TRUE(std::isnan(chiSquareUpperTail(5.0, 0.0)));
}

TEST(FitStatistics, InformationCriteriaByHand) {
  FitStatistics s;
  setInformationCriteria(s, 510.0, 6.0, 512.0);
  EXPECT_DOUBLE_EQ(s.aic, 522.0);
  EXPECT_DOUBLE_EQ(s.aicc, 522.0 + 2.0 * 6.0 * 7.0 / 505.0);
  EXPECT_DOUBLE_EQ(s.bic, 510.0 + 6.0 * std::log(512.0));
  setInformationCriteria(s, 1.0, 3.0, 4.0);
  EXPECT_TRUE(std::isinf(s.aicc));
}

TEST(FitStatistics, RunsTestCountsRunsOfSigns) {
  struct Case {
    std::vector<double> residuals;
    int runs;
    double p;  // 2 * scipy.stats.norm.sf(|R - mean| / sd)
  };
  const Case cases[] = {
      {{1, -1, 1, -1, 1, -1, 1, -1, 1, -1}, 10, 0.007290358091535638},
      {{1, 2, 3, -1, -2, -3, -4, 5, 6, -7}, 4, 0.17971249487899976},
      // Beginning below zero: six runs, the mean 2 x 5 x 5 / 10 + 1 itself.
      {{-1, -2, 3, 4, -5, 6, 7, -8, -9, 10}, 6, 1.0},
      // Zero residuals, and channels of no weight, are left out: the same runs as the first.
      {{1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 9}, 10, 0.007290358091535638},
  };
  for (const Case& c : cases) {
    std::vector<double> w(c.residuals.size(), 1.0);
    if (c.residuals.size() == 12) w.back() = 0.0;
    FitStatistics s;
    setRunsTest(s, c.residuals, w);
    EXPECT_EQ(s.runs, c.runs);
    EXPECT_EQ(s.positive, 5);
    EXPECT_EQ(s.negative, 5);
    EXPECT_NEAR(s.runsProbability, c.p, 1E-12);
  }
}

// Series of every length around the four-channel blocks, with a left-out channel at each place
// of some of them: the runs, counted here one channel at a time, are the same.
TEST(FitStatistics, RunsTestAgreesWithAChannelByChannelCountAtEveryLength) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise;
  for (size_t size = 1; size <= 13; ++size) {
    for (size_t leftOut = 0; leftOut <= size; ++leftOut) {
      std::vector<double> r(size), w(size, 1.0);
      for (double& x : r) x = noise(random);
      if (leftOut < size) w[leftOut] = 0.0;
      int runs = 0, positive = 0, negative = 0, last = 0;
      for (size_t i = 0; i < size; ++i) {
        if (i == leftOut) continue;
        const int sign = r[i] > 0.0 ? 1 : -1;
        (sign > 0 ? positive : negative) += 1;
        runs += sign != last;
        last = sign;
      }
      FitStatistics s;
      setRunsTest(s, r, w);
      EXPECT_EQ(s.runs, runs) << size << " " << leftOut;
      EXPECT_EQ(s.positive, positive) << size << " " << leftOut;
      EXPECT_EQ(s.negative, negative) << size << " " << leftOut;
    }
  }
}

}  // namespace
}  // namespace qfv::sites
