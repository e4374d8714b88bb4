#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "fit/normal_equations.h"
#include "dialogs/working_forms.h"
#include "tests/support/fit_fixtures.h"
#include "tests/support/fit_oracle.h"

namespace qfv {
namespace {

float& element(FitResult& r, int row, int column) { return r.normalMatrix[FitResult::nm(row, column)]; }

TEST(FitWeights, ThresholdsAndDividedErrors) {
  auto s = std::make_unique<SpectrumData>();
  s->channelCount = 4;
  const float counts[] = {0.0f, 5.0E-10f, 4.0f, -3.0f, 9.0f, 9.0f, 0.5f, 2.0f};
  std::copy(std::begin(counts), std::end(counts), s->counts.begin());
  struct Case {
    int channel;
    bool divided;
    float chiSquare;
    float normal;
  };
  const Case cases[] = {{1, false, 0.0f, 0.0f},        {2, false, 0.0f, 1.0f / 5.0E-10f}, {3, false, 0.25f, 0.25f},
                        {4, false, 0.0f, 0.0f},        {3, true, 4.0f, 4.0f},              {4, true, 0.0f, 0.0f},
                        {2, true, 0.0f, 1.0f / 81.0f}, {1, true, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " divided " << c.divided);
    EXPECT_FLOAT_EQ(chiSquareWeight(*s, c.divided, c.channel), c.chiSquare);
    EXPECT_FLOAT_EQ(normalEquationWeight(*s, c.divided, c.channel), c.normal);
  }
}

TEST(FitChannelSet, StepsThroughTheFitRange) {
  struct Case {
    int first, last, step, count;
  };
  const Case cases[] = {{6, 507, 1, 502}, {6, 507, 4, 126}, {6, 9, 4, 1}, {6, 10, 4, 2}, {6, 6, 1, 1},
                        {6, 5, 1, 0},     {6, 2, 2, 0},     {6, 3, 4, 0}};
  for (const Case& c : cases) {
    const ChannelSet set = makeChannelSet(c.first, c.last, c.step);
    EXPECT_EQ(set.count, c.count) << c.first << ".." << c.last << " step " << c.step;
    if (set.count > 0) {
      EXPECT_LE(set.channel(set.count - 1), c.last);
      EXPECT_GT(set.channel(set.count - 1) + c.step, c.last);
    }
  }
  auto s = std::make_unique<SpectrumData>();
  s->channelCount = 512;
  EXPECT_TRUE(channelSetInside(makeChannelSet(1, 512, 1), *s, true));
  EXPECT_FALSE(channelSetInside(makeChannelSet(0, 500, 1), *s, false));
  EXPECT_FALSE(channelSetInside(makeChannelSet(6, 513, 1), *s, false));
  s->channelCount = 600;
  EXPECT_FALSE(channelSetInside(makeChannelSet(6, 500, 1), *s, true));  // errors past the capacity
}

// n x n symmetric matrices into rows and columns 1..n.
void load(FitResult& r, int n, const std::vector<float>& rows) {
  for (int k = 1; k <= n; ++k)
    for (int l = 1; l <= n; ++l) element(r, k, l) = rows[static_cast<size_t>((k - 1) * n + l - 1)];
}

TEST(FitInversion, SmallMatricesAndTheBorder) {
  auto r = std::make_unique<FitResult>();
  load(*r, 1, {4.0f});
  element(*r, 2, 1) = element(*r, 1, 2) = element(*r, 2, 2) = 9.0f;  // border, cleared first
  ASSERT_EQ(invertByCyclicExchange(r->normalMatrix.data(), 1), 0);
  EXPECT_FLOAT_EQ(element(*r, 1, 1), 0.25f);
  EXPECT_EQ(element(*r, 2, 2), 0.0f);

  load(*r, 2, {2.0f, 1.0f, 1.0f, 2.0f});
  ASSERT_EQ(invertByCyclicExchange(r->normalMatrix.data(), 2), 0);
  const float expected[2][2] = {{2.0f / 3.0f, -1.0f / 3.0f}, {-1.0f / 3.0f, 2.0f / 3.0f}};
  for (int k = 1; k <= 2; ++k)
    for (int l = 1; l <= 2; ++l) EXPECT_NEAR(element(*r, k, l), expected[k - 1][l - 1], 1e-7);
  for (int l = 1; l <= 3; ++l) {
    EXPECT_EQ(element(*r, 3, l), 0.0f);
    EXPECT_EQ(element(*r, l, 3), 0.0f);
  }
}

TEST(FitInversion, ZeroOrNonFinitePivotIsReportedWithItsPass) {
  auto r = std::make_unique<FitResult>();
  struct Case {
    std::vector<float> rows;
    int pass;
  };
  // pass 2: after the first exchange the second pivot is 1 - 1 * 1 / 1 = 0
  const Case cases[] = {{{0.0f, 1.0f, 1.0f, 2.0f}, 1},
                        {{1.0f, 1.0f, 1.0f, 1.0f}, 2},
                        {{INFINITY, 0.0f, 0.0f, 1.0f}, 1},
                        {{1.0f, 0.0f, 0.0f, NAN}, 2}};
  for (const Case& c : cases) {
    load(*r, 2, c.rows);
    EXPECT_EQ(invertByCyclicExchange(r->normalMatrix.data(), 2), c.pass);
  }
}

// A symmetric positive definite matrix of order n from a fixed seed.
std::vector<float> spdMatrix(int n, uint64_t seed) {
  fixture::Noise noise(seed);
  std::vector<double> b(static_cast<size_t>(n * n));
  for (double& x : b) x = noise.uniform() - 0.5;
  std::vector<float> a(static_cast<size_t>(n * n));
  for (int k = 0; k < n; ++k)
    for (int l = 0; l < n; ++l) {
      double s = k == l ? n : 0.0;
      for (int q = 0; q < n; ++q) s += b[static_cast<size_t>(k * n + q)] * b[static_cast<size_t>(l * n + q)];
      a[static_cast<size_t>(k * n + l)] = static_cast<float>(s);
    }
  return a;
}

TEST(FitInversion, LargeMatrixGivesTheInverseWithTheReferenceArithmetic) {
  for (int n : {7, 40, 123}) {
    SCOPED_TRACE(n);
    const std::vector<float> a = spdMatrix(n, 11 + n);
    auto r = std::make_unique<FitResult>();
    load(*r, n, a);
    ASSERT_EQ(invertByCyclicExchange(r->normalMatrix.data(), n), 0);
    oracle::Normal ne;
    ne.n = n;
    ne.a.assign(static_cast<size_t>((n + 1) * (n + 1)), 0.0f);
    for (int k = 1; k <= n; ++k)
      for (int l = 1; l <= n; ++l) ne.A(k, l) = a[static_cast<size_t>((k - 1) * n + l - 1)];
    ASSERT_TRUE(oracle::invert(ne));
    double worst = 0.0;
    for (int k = 1; k <= n; ++k) {
      for (int l = 1; l <= n; ++l) {
        ASSERT_EQ(element(*r, k, l), ne.A(k, l)) << k << "," << l;  // the same operations in the same order
        double s = 0.0;
        for (int q = 1; q <= n; ++q) s += static_cast<double>(a[static_cast<size_t>((k - 1) * n + q - 1)]) * element(*r, q, l);
        worst = std::fmax(worst, std::fabs(s - (k == l ? 1.0 : 0.0)));
      }
    }
    EXPECT_LT(worst, 1e-4);
  }
}

TEST(FitDamping, CageShortensTheWholeStep) {
  struct Case {
    std::vector<float> delta, limits;
    bool cage;
    float alpha;
  };
  const Case cases[] = {{{1.0f, 10.0f}, {1.0f, 1.0f}, true, 1.01f / 10.0f},
                        {{0.1f, 0.1f}, {1.0f, 1.0f}, true, 1.0f},
                        {{-3.0f, 0.5f}, {-1.0f, 1.0f}, true, 1.01f / 3.0f},  // magnitudes count
                        {{1.0f, 10.0f}, {1.0f, 1.0f}, false, 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(dampingFactor(c.delta.data(), c.limits.data(), 2, c.cage), c.alpha);
  // all corrections 0.0: the cage's ratio is undefined, the empty step is taken whole
  const float zero[2] = {0.0f, 0.0f};
  const float limits[2] = {1.0f, 1.0f};
  EXPECT_EQ(dampingFactor(zero, limits, 2, true), 1.0f);
}

TEST(FitStepLimits, OneRulePerKind) {
  auto m = std::make_unique<FitModel>();
  m->hasCurvature = m->hasSlope = m->hasBaseLine = 1;
  m->curvatureCoef = 0.01f;
  m->slopeCoef = 4.0f;
  m->ampParamCount = 1;
  m->posParamCount = 2;
  m->widthParamCount = 1;
  m->lineCount = 2;
  m->positionMatrix[FitModel::at(1, 1)] = 0.5f;
  m->positionMatrix[FitModel::at(2, 1)] = -2.0f;  // largest magnitude
  // position parameter 2 has no entry: m = 0
  auto r = std::make_unique<FitResult>();
  const float values[] = {1.0f, 1.0f, 200.0f, -30.0f, 1.0f, 1.0f, 6.0f};
  std::copy(std::begin(values), std::end(values), r->paramValues.begin());
  computeStepLimits(*m, *r);
  const float expected[] = {10.0f, 0.25f, 10.0f, 15.0f, 3.0f / (2.0f + 1.0E-6f), 3.0f / 1.0E-6f, 3.0f};
  for (int k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(r->stepLimits[k], expected[k]) << "parameter " << k + 1;
}

TEST(FitFinalStatistics, ErrorsMisfitAndCorrelation) {
  auto r = std::make_unique<FitResult>();
  r->freeCount = 2;
  load(*r, 2, {4.0f, 1.0f, 1.0f, 9.0f});
  r->state.degreesOfFreedom = 50;
  r->state.chiSquare = 200.0f;
  r->state.chiSquareReduced = 4.0f;
  FinalStatus s = computeFinalStatistics(*r, 1050.0f, true);
  EXPECT_FALSE(s.chiSquareAtFreedom || s.backgroundAtFreedom);
  // the inverse is that of 2 J'WJ: standard error sqrt(2 x 4), times F = square root of 4
  EXPECT_FLOAT_EQ(paramError(*r, 1), std::sqrt(8.0f) * 2.0f);
  EXPECT_FLOAT_EQ(paramError(*r, 2), std::sqrt(18.0f) * 2.0f);
  EXPECT_EQ(s.undefinedError, 0);
  EXPECT_FLOAT_EQ(chiSquareDeviation(*r), 150.0f / 10.0f);
  EXPECT_FLOAT_EQ(r->state.misfit, 150.0f / 1000.0f * 100.0f);
  // V1 = 4050, V0 = 650
  const double relative = std::sqrt(4050.0 / (1000.0 * 1000.0) + 650.0 / (150.0 * 150.0));
  EXPECT_NEAR(r->state.misfitError, 15.0 * relative, 1e-5);
  EXPECT_FLOAT_EQ(element(*r, 1, 1), 1.0f);
  EXPECT_FLOAT_EQ(element(*r, 2, 2), 1.0f);
  EXPECT_FLOAT_EQ(element(*r, 1, 2), 1.0f / 6.0f);
  EXPECT_FLOAT_EQ(element(*r, 2, 1), 1.0f / 6.0f);

  // reduced chi-square below 1: F = 1; no correlation: the inverse stays as it is
  load(*r, 2, {4.0f, 1.0f, 1.0f, 9.0f});
  r->state.chiSquare = 10.0f;
  r->state.chiSquareReduced = 0.2f;
  computeFinalStatistics(*r, 1050.0f, false);
  EXPECT_FLOAT_EQ(paramError(*r, 1), std::sqrt(8.0f));
  EXPECT_FLOAT_EQ(element(*r, 1, 2), 1.0f);
  // V0 = 4 * (-40) + 50 is not positive: 1.0E-10 instead
  EXPECT_NEAR(r->state.misfitError, 4.0 * std::sqrt(4050.0 / 1.0e6 + 1.0E-10 / 1600.0), 1e-5);
}

TEST(FitFinalStatistics, ErrorOfANonPositiveVarianceIsUndefined) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float diagonal2;
    int undefined;  // first parameter without an error
  };
  const Case cases[] = {{1.0f, 3}, {-1.0E-6f, 2}, {0.0f, 2}, {inf, 2}, {nan, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diagonal2);
    auto r = std::make_unique<FitResult>();
    r->freeCount = 3;
    load(*r, 3, {4.0f, 0.0f, 0.0f, 0.0f, c.diagonal2, 0.0f, 0.0f, 0.0f, -9.0f});
    r->state.degreesOfFreedom = 50;
    r->state.chiSquare = 50.5f;
    r->state.chiSquareReduced = 1.01f;
    const FinalStatus s = computeFinalStatistics(*r, 1050.0f, true);
    EXPECT_EQ(s.undefinedError, c.undefined);
    EXPECT_FLOAT_EQ(paramError(*r, 1), std::sqrt(8.0f) * std::sqrt(1.01f));
    EXPECT_EQ(std::isnan(paramError(*r, 2)), c.undefined == 2);
    EXPECT_TRUE(std::isnan(paramError(*r, 3)));  // negative diagonal
  }
}

TEST(FitFinalStatistics, UndefinedMisfitIsReportedNotComputed) {
  struct Case {
    float chiSquare, background;
    bool atFreedom, backgroundAtFreedom;
    float misfit;
  };
  const Case cases[] = {{50.0f, 90.0f, true, false, 0.0f}, {60.0f, 50.0f, false, true, 0.0f},
                        {50.0f, 50.0f, true, true, 0.0f}};
  for (const Case& c : cases) {
    auto r = std::make_unique<FitResult>();
    r->freeCount = 1;
    element(*r, 1, 1) = 1.0f;
    r->state.degreesOfFreedom = 50;
    r->state.chiSquare = c.chiSquare;
    r->state.chiSquareReduced = c.chiSquare / 50.0f;
    r->state.misfitError = 7.0f;
    const FinalStatus s = computeFinalStatistics(*r, c.background, true);
    EXPECT_EQ(s.chiSquareAtFreedom, c.atFreedom);
    EXPECT_EQ(s.backgroundAtFreedom, c.backgroundAtFreedom);
    EXPECT_EQ(r->state.misfit, c.misfit);
    EXPECT_EQ(r->state.misfitError, 0.0f);
    EXPECT_TRUE(std::isfinite(chiSquareDeviation(*r)));
  }
}

// The product's passes against the reference, on models and spectra of several kinds.
struct Problem {
  std::unique_ptr<SpectrumData> spectrum = std::make_unique<SpectrumData>();
  std::unique_ptr<Calibration> calibration = std::make_unique<Calibration>();
  std::unique_ptr<StateFlags> flags = std::make_unique<StateFlags>();
  std::unique_ptr<FitModel> model = std::make_unique<FitModel>();
  std::unique_ptr<FitResult> result = std::make_unique<FitResult>();
  int step = 1;
  FitInputs inputs() const { return FitInputs{*spectrum, *calibration, *flags, *model}; }
  oracle::Problem reference() const { return oracle::Problem{*spectrum, *calibration, *flags, *model}; }
};

enum class Kind { kSextet, kSextetIntensity, kDivided, kSinusoidal, kSkipping, kCurvedBackground, kDense };

Problem makeProblem(Kind kind) {
  Problem p;
  fixture::Noise noise(17);
  float truth[kMaxParams] = {};
  const bool intensity = kind == Kind::kSextetIntensity;
  p.spectrum->intensityMode = intensity;
  if (kind == Kind::kDense) {
    fixture::makeDense(*p.model, 5);
    fixture::denseValues(truth);
    fixture::makeSpectrum(*p.spectrum, *p.model, truth, 1024, &noise);
  } else {
    fixture::makeSextet(*p.model, 0.05f, 256.5f, intensity);
    fixture::sextetValues(truth, intensity);
    if (kind == Kind::kCurvedBackground) {
      // Curvature and slope ahead of the base line: eight parameters. Their columns are
      // nearly parallel, so the inverse is known less well than the others'.
      p.model->hasCurvature = p.model->hasSlope = 1;
      p.model->curvatureCoef = 1.0E-6f;
      p.model->slopeCoef = 1.0E-3f;
      std::copy_backward(truth, truth + 6, truth + 8);
      truth[0] = 40.0f;
      truth[1] = -300.0f;
    }
    fixture::makeSpectrum(*p.spectrum, *p.model, truth, 512, &noise);
  }
  p.result->freeCount = oracle::freeCount(*p.model);
  // start values off the truth, as a fit starts
  for (int k = 0; k < p.result->freeCount; ++k)
    p.result->paramValues[k] = truth[k] * (1.0f + 0.01f * static_cast<float>(k % 3 - 1)) + 0.01f;
  if (kind == Kind::kDivided) {
    p.flags->divided = true;
    for (int n = 1; n <= 512; ++n) {
      p.spectrum->counts[n + 511] = std::sqrt(p.spectrum->counts[n - 1]) / 1.0E6f;
      p.spectrum->counts[n - 1] /= 1.0E6f;
    }
    p.result->paramValues[0] /= 1.0E6f;
    p.result->paramValues[1] /= 1.0E6f;
    p.spectrum->counts[99] = 0.0f;  // an empty channel among them
  }
  if (kind == Kind::kSinusoidal) {
    p.flags->calibrated = true;
    p.flags->linearScale = false;
    // velocities whose channel-equivalents wander a few channels about the channels themselves
    p.calibration->calFactor = 0.25f;
    p.calibration->calCentre = 256.5f;
    for (int n = 1; n <= 512; ++n)
      p.calibration->velocity[n - 1] =
          0.25f * (static_cast<float>(n) - 256.5f + 3.0f * std::sin(static_cast<float>(n) / 40.0f));
  }
  if (kind == Kind::kSkipping) p.step = 3;
  computeLineTable(*p.model, *p.result);
  return p;
}

TEST(FitKernel, AgreesWithTheReferenceWithinRounding) {
  const Kind kinds[] = {Kind::kSextet,     Kind::kSextetIntensity,  Kind::kDivided, Kind::kSinusoidal,
                        Kind::kSkipping,   Kind::kCurvedBackground, Kind::kDense};
  for (Kind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    Problem p = makeProblem(kind);
    const ChannelSet set = makeChannelSet(p.spectrum->fitFirst, p.spectrum->fitLast, p.step);
    const int n = p.result->freeCount;

    const ChiSquares sums = chiSquarePass(p.inputs(), p.result->lineTable, set);
    const oracle::Sums reference =
        oracle::chiSquare(p.reference(), p.result->lineTable.data(), set.first, set.step, set.count);
    EXPECT_NEAR(sums.chiSquare, reference.chiSquare, 1e-5 * reference.chiSquare);
    EXPECT_NEAR(sums.background, reference.background, 1e-5 * reference.background);

    oracle::Normal ne;
    oracle::normalEquations(p.reference(), p.result->lineTable.data(), set.first, set.step, set.count, ne);
    std::vector<float> expectedDelta(static_cast<size_t>(n));
    ASSERT_TRUE(oracle::invert(ne));
    oracle::correction(ne, expectedDelta.data());

    const double tolerance = kind == Kind::kCurvedBackground ? 2e-2 : 2e-3;
    std::vector<float> delta(static_cast<size_t>(n), 0.0f);
    ASSERT_EQ(solveNormalEquations(p.inputs(), *p.result, set, delta.data()), 0);
    for (int k = 1; k <= n; ++k) {
      const float scale = std::sqrt(ne.A(k, k));
      for (int l = 1; l <= n; ++l) {
        // relative to the diagonal: the inverse's entries are as well known as its scale
        ASSERT_NEAR(element(*p.result, k, l), ne.A(k, l), tolerance * scale * std::sqrt(ne.A(l, l))) << k << "," << l;
      }
      // corrections to within a small part of the parameter's own error
      EXPECT_NEAR(delta[k - 1], expectedDelta[k - 1], tolerance * scale) << "parameter " << k;
    }
  }
}

// The normal equations and correction of a problem at its line table, bit for bit.
struct Solved {
  std::vector<uint32_t> bits;
};
Solved solved(Problem& p, const PreparedChannels& channels) {
  const int n = p.result->freeCount;
  std::vector<float> delta(static_cast<size_t>(n), 0.0f);
  EXPECT_EQ(solveNormalEquations(p.inputs(), *p.result, channels, delta.data()), 0);
  Solved s;
  for (int k = 1; k <= n; ++k)
    for (int l = 1; l <= n; ++l) s.bits.push_back(std::bit_cast<uint32_t>(element(*p.result, k, l)));
  for (float d : delta) s.bits.push_back(std::bit_cast<uint32_t>(d));
  return s;
}

// A fit builds its normal equations at the table and channels of its last chi-square pass,
// partly from what that pass computed: the same bits as built alone, and never from a pass at
// another table or over other channels.
TEST(FitKernel, NormalEquationsAfterAChiSquarePassAreTheSameBits) {
  const Kind kinds[] = {Kind::kSextet,   Kind::kSextetIntensity,  Kind::kDivided, Kind::kSinusoidal,
                        Kind::kSkipping, Kind::kCurvedBackground, Kind::kDense};
  auto channels = std::make_unique<PreparedChannels>();
  auto other = std::make_unique<PreparedChannels>();
  for (Kind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    Problem p = makeProblem(kind);
    const ChannelSet set = makeChannelSet(p.spectrum->fitFirst, p.spectrum->fitLast, p.step);
    const ChannelSet shorter = makeChannelSet(p.spectrum->fitFirst + 1, p.spectrum->fitLast, p.step);
    prepareChannels(p.inputs(), set, *channels);
    const Solved alone = solved(p, *channels);
    const LineTable table = p.result->lineTable;

    chiSquarePass(p.inputs(), table, *channels);
    EXPECT_EQ(solved(p, *channels).bits, alone.bits) << "after a pass at the same table";

    LineTable moved = table;
    moved[lineSlot(2) + 1] += 0.5f;
    chiSquarePass(p.inputs(), moved, *channels);
    EXPECT_EQ(solved(p, *channels).bits, alone.bits) << "after a pass at another table";

    prepareChannels(p.inputs(), shorter, *other);
    const Solved shorterAlone = solved(p, *other);
    prepareChannels(p.inputs(), set, *other);
    chiSquarePass(p.inputs(), table, *other);
    prepareChannels(p.inputs(), shorter, *other);  // the same object, other channels
    EXPECT_EQ(solved(p, *other).bits, shorterAlone.bits) << "after a pass over other channels";
    EXPECT_NE(shorterAlone.bits, alone.bits);
  }
}

TEST(FitKernel, SingularNormalMatrixLeavesTheResultAlone) {
  Problem p = makeProblem(Kind::kSextet);
  for (int i = 1; i <= 6; ++i) p.model->positionMatrix[FitModel::at(i, 3)] = 0.0f;  // parameter 5 moves nothing
  element(*p.result, 1, 1) = 123.0f;
  const ChannelSet set = makeChannelSet(p.spectrum->fitFirst, p.spectrum->fitLast, 1);
  float delta[6] = {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
  EXPECT_EQ(solveNormalEquations(p.inputs(), *p.result, set, delta), 5);
  EXPECT_EQ(element(*p.result, 1, 1), 123.0f);
  EXPECT_EQ(delta[0], 9.0f);
}

}  // namespace
}  // namespace qfv
