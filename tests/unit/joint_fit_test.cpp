// The joint fit of a series: the Debye laws against quadrature, the block-arrow solver against
// a dense inverse, a seeded temperature series with Monte-Carlo scatter, the 1/sqrt(N) gain of a
// shared value, the joint fit of one spectrum against the ordinary fit, and the [joint] table's
// and the metadata's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fit/joint/block_arrow.h"
#include "fit/joint/debye.h"
#include "fit/joint/joint_fit.h"
#include "fit/joint/joint_model.h"
#include "fit/sites/linear_algebra.h"
#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"
#include "tests/support/fit_fixtures.h"

namespace qfv::joint {
namespace {

// Checks library results against truths computed here by other means. shiftTruth and
// fractionTruth, both resting on simpson, serve twice: directly against the Debye laws, and as the
// source of the shifts and areas that series puts into synthetic spectra. Those spectra go with a
// model, parsed by readModel from TOML text, into fitJoint, and valueOf picks the fitted values
// out by name. The noise comes from explicit seeds, so the statistical bounds are tested on chosen
// data, and changing a seed or the order of the draws changes the numbers behind them.
constexpr double kPi = 3.14159265358979323846;

// The Debye integral by Simpson's rule on a fine grid: an independent check of the quadrature.
double simpson(int n, double u) {
  // Simpson's rule needs an even number of steps. The step grows with u: for 450 K at 4.2 K, u is
  // about 107 and h about 0.005, still fine against an integrand that varies over a few units of
  // x.
  const int steps = 20000;
  const double h = u / steps;
  // At x = 0 the quotient is 0/0, so its limit is put in by hand: 1 for n = 1 and 0 for the higher
  // powers. expm1 keeps the digits that exp(x) - 1 would lose at small x.
  auto f = [&](double x) { return x == 0.0 ? (n == 1 ? 1.0 : 0.0) : std::pow(x, n) / std::expm1(x); };
  double s = f(0.0) + f(u);
  // The two ends count once, odd points four times and inner even points twice.
  for (int k = 1; k < steps; ++k) s += (k % 2 ? 4.0 : 2.0) * f(k * h);
  return s * h / 3.0;
}

// The laws written out from their textbook forms with the constants of 57Fe.
double shiftTruth(double t, double theta) {
  // k_B / (M c) comes out in m/s per kelvin; the factor 1.0E3 makes it mm/s, about 4.871e-4.
  const double kOverMc = 1.380649e-23 / (56.9353928 * 1.66053906660e-27 * 299792458.0) * 1.0E3;  // mm/s/K
  // The zero-point motion shifts the line even at 0 K: for theta = 450 K by about -0.123 mm/s. The
  // branch at t = 0 returns this alone and so avoids dividing theta by zero.
  const double zeroPoint = -9.0 / 16.0 * kOverMc * theta;
  return t > 0.0 ? zeroPoint - 4.5 * kOverMc * t * std::pow(t / theta, 3) * simpson(3, theta / t) : zeroPoint;
}

double fractionTruth(double t, double theta) {
  // E_R / k_B for the 14.4125 keV line: E^2 / (2 M c^2) with M c^2 = 56.9353928 u.
  const double recoil = 14412.5 * 14412.5 / (2.0 * 56.9353928 * 931.49410242e6) / 8.617333262e-5;
  return t > 0.0 ? std::exp(-6.0 * recoil / theta * (t / theta) * (t / theta) * simpson(1, theta / t)) : 1.0;
}

TEST(DebyeLaws, AgreeWithQuadratureAndTheirDerivativesWithDifferences) {
  struct Case {
    double t, theta;
  };
  for (const Case c : {Case{0.0, 450.0}, Case{4.2, 450.0}, Case{77.0, 380.0}, Case{300.0, 450.0}, Case{900.0, 300.0}}) {
    SCOPED_TRACE("T " + std::to_string(c.t) + " theta " + std::to_string(c.theta));
    const LawTerms s = secondOrderDopplerShift(c.t, c.theta);
    const LawTerms f = recoilFreeFractionRatio(c.t, c.theta);
    // The shift is negative, so its relative tolerance needs the absolute value; the zero-point
    // term keeps it from vanishing at T = 0.
    EXPECT_NEAR(s.value, shiftTruth(c.t, c.theta), 1.0E-7 * std::fabs(s.value));
    EXPECT_NEAR(f.value, fractionTruth(c.t, c.theta), 1.0E-7 * f.value);
    const double h = 1.0E-3;
    // The derivatives are compared with central differences of the truth functions, not of the
    // laws themselves, so an error shared by a law's value and its derivative would still show.
    EXPECT_NEAR(s.dTheta, (shiftTruth(c.t, c.theta + h) - shiftTruth(c.t, c.theta - h)) / (2 * h), 1.0E-9);
    EXPECT_NEAR(f.dTheta, (fractionTruth(c.t, c.theta + h) - fractionTruth(c.t, c.theta - h)) / (2 * h), 1.0E-9);
  }
  // The classical limit (its 1/T term gone): the shift falls by 3 k_B / (2 M c) a kelvin, 7.3e-4 mm/s/K.
  const double slope = (secondOrderDopplerShift(20000.0, 400.0).value - secondOrderDopplerShift(10000.0, 400.0).value) / 10000.0;
  // What is left of the quantum correction goes as theta^2 / (20 T): 0.8 K at 10000 K and 0.4 K at
  // 20000 K. That changes the slope by about 3e-8, well inside the tolerance of 2e-7.
  EXPECT_NEAR(slope, -7.307e-4, 0.002e-4);
  // An upper limit of 1.0E6 stands for infinity, since the integrand dies off as exp(-x); the full
  // integrals are pi^4/15 and pi^2/6.
  EXPECT_NEAR(debyeIntegral(3, 1.0E6), std::pow(kPi, 4) / 15.0, 1.0E-12);
  EXPECT_NEAR(debyeIntegral(1, 1.0E6), kPi * kPi / 6.0, 1.0E-12);
}

TEST(BlockArrow, SolveAndInverseAgreeWithTheDenseMatrix) {
  fixture::Noise noise(7);
  // Four blocks of three local unknowns come first, then the two shared ones, 14 in all. Unknown k
  // of block s has index s * l + k, shared unknown k has blocks * l + k.
  const int blocks = 4, l = 3, g = 2, n = blocks * l + g;
  // M = X'X for a random X with the block-arrow pattern of a joint fit's design.
  std::vector<double> dense(static_cast<size_t>(n) * n, 0.0);
  // Each row of X touches one block's unknowns and the shared ones, so the products between
  // different blocks stay exactly zero. Twenty rows a block for five unknowns keep M well away
  // from singular.
  for (int s = 0; s < blocks; ++s)
    for (int row = 0; row < 20; ++row) {
      std::vector<double> x(static_cast<size_t>(n), 0.0);
      for (int k = 0; k < l; ++k) x[s * l + k] = noise.gaussian();
      for (int k = 0; k < g; ++k) x[blocks * l + k] = noise.gaussian();
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) dense[i * n + j] += x[i] * x[j];
    }
  BlockArrow m;
  m.reset(blocks, l, g);
  for (int s = 0; s < blocks; ++s)
    for (int i = 0; i < l; ++i) {
      // blockA holds a block's local-by-local part; blockB has local rows and shared columns, both
      // stored row by row. The transposed border is not passed, as M is symmetric.
      for (int j = 0; j < l; ++j) m.blockA(s)[i * l + j] = dense[(s * l + i) * n + s * l + j];
      for (int j = 0; j < g; ++j) m.blockB(s)[i * g + j] = dense[(s * l + i) * n + blocks * l + j];
    }
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j) m.c[i * g + j] = dense[(blocks * l + i) * n + blocks * l + j];
  std::vector<double> inverse;
  ASSERT_TRUE(sites::symmetricInverse(dense, n, inverse));
  BlockArrowInverse arrow;
  ASSERT_TRUE(invertBlockArrow(m, arrow));
  std::vector<double> r(static_cast<size_t>(n));
  for (double& x : r) x = noise.gaussian();
  // solveBlockArrow replaces the right-hand side by the solution, so it works on a copy and r
  // stays for the dense product below.
  std::vector<double> x = r;
  ASSERT_TRUE(solveBlockArrow(m, x));
  for (int i = 0; i < n; ++i) {
    double expected = 0.0;
    for (int j = 0; j < n; ++j) {
      expected += inverse[i * n + j] * r[j];
      // All pairs are compared, also those of two different blocks: zero in M, they are in general
      // not zero in its inverse, because the shared unknowns couple the blocks.
      EXPECT_NEAR(arrow.at(i, j), inverse[i * n + j], 1.0E-12) << i << "," << j;
    }
    EXPECT_NEAR(x[i], expected, 1.0E-12) << i;
  }
}

// A doublet series: base line 1e6 each, delta0 0.45 mm/s with the shift's Debye law of 450 K,
// splitting 0.75 mm/s and width 0.28 mm/s shared, the area a Debye fraction of 380 K.
constexpr double kDelta0 = 0.45, kThetaShift = 450.0, kThetaFraction = 380.0, kSplitting = 0.75, kWidth = 0.28,
                 kAreaAtZero = 40000.0;
// Several temperatures are needed to separate delta0 from theta_D, as one shift cannot fix two
// unknowns. The first entry becomes spectrum T0, which later tests address by index and name.
const std::vector<double> kTemperatures = {4.2, 50.0, 100.0, 150.0, 200.0, 250.0, 300.0};

// Apart from the base line the starts lie off the truth, for example theta 400 against 450 and 330
// against 380, so the fit has to move. The two laws also show both ways to write theta, as a plain
// number and as a table with limits.
const char* const kSeriesModel = R"(
[background]
base_line = 1.0e6
[fe]
kind = "doublet"
isomer_shift = 0.40
quadrupole_splitting = 0.70
width = 0.30
area = 35000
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
theta = { value = 330, min = 50, max = 2000 }
)";

double lorentz(double v, double p, double w) { return (0.5 * w / kPi) / ((v - p) * (v - p) + 0.25 * w * w); }

// Each line of the doublet takes half the area. With an area of 40000 a line is about 45000 counts
// deep at its centre, some 4.5 % of the base line.
JointSpectrum doubletSpectrum(const std::string& name, double t, double shift, double area, double splitting,
                              uint64_t seed) {
  fixture::Noise noise(seed);
  JointSpectrum s;
  s.name = name;
  // Metadata are text, as a law has to parse them; 4.2 is stored as "4.200000".
  s.metadata = {{"temperature", std::to_string(t)}};
  for (int n = 0; n < 512; ++n) {
    // Velocities are the centres of 512 channels from -4 to 4 mm/s, 1/64 mm/s apart, the first at
    // -3.9921875.
    const double v = -4.0 + 8.0 * (n + 0.5) / 512.0;
    const double mean = 1.0E6 - 0.5 * area * (lorentz(v, shift - 0.5 * splitting, kWidth) + lorentz(v, shift + 0.5 * splitting, kWidth));
    // At about a million counts a Gaussian of variance equal to the mean stands in well for
    // Poisson scatter; adding 0.5 before floor rounds to whole counts.
    const double c = std::floor(mean + std::sqrt(mean) * noise.gaussian() + 0.5);
    s.velocity.push_back(v);
    s.counts.push_back(c);
    // The weight is the inverse variance, estimated from the count itself; counts near a million
    // keep the division away from zero.
    s.weights.push_back(1.0 / c);
  }
  return s;
}

JointRequest series(uint64_t seed) {
  JointRequest r;
  for (size_t k = 0; k < kTemperatures.size(); ++k) {
    const double t = kTemperatures[k];
    // Spectrum k is seeded with seed * 100 + k, so series(1) uses 100 to 106 and series(2) 200 to
    // 206, and no two series share noise.
    r.spectra.push_back(doubletSpectrum("T" + std::to_string(k), t, kDelta0 + shiftTruth(t, kThetaShift),
                                        kAreaAtZero * fractionTruth(t, kThetaFraction), kSplitting, seed * 100 + k));
  }
  return r;
}

struct Model {
  sites::SiteModel sites;
  JointLaws laws;
};

// The same text is read twice, the second time with the parsed model at hand to resolve the names
// in the laws. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
Model readModel(const std::string& text) {
  const sites::ModelRead m = sites::readModelText(text);
  EXPECT_TRUE(m.ok) << m.line << ": " << m.message;
  const JointRead j = readJointText(text, m.model);
  EXPECT_TRUE(j.ok) << j.line << ": " << j.message;
  return {m.model, j.laws};
}

// The result refers into the outcome, which must outlive it. A missing name fails the test and
// yields an empty static entry, so the caller still has a valid reference.
const JointValueResult& valueOf(const JointOutcome& o, const std::string& name) {
  for (const JointValueResult& v : o.values)
    if (v.name == name) return v;
  static JointValueResult none;
  ADD_FAILURE() << "no value " << name;
  return none;
}

TEST(JointFit, TemperatureSeriesGivesTheDebyeTemperaturesWithErrorsThatMatchTheirScatter) {
  const Model m = readModel(kSeriesModel);
  struct Truth {
    const char* name;
    double value;
  };
  const Truth truths[] = {{"fe.isomer_shift.delta0", kDelta0}, {"fe.isomer_shift.theta_D", kThetaShift},
                          {"fe.area.theta_D", kThetaFraction}, {"fe.quadrupole_splitting", kSplitting},
                          {"fe.width", kWidth}, {"fe.area.at_0K", kAreaAtZero}};
  const JointOutcome first = fitJoint(m.sites, m.laws, series(1));
  ASSERT_EQ(first.status, JointStatus::kConverged) << first.message;
  // Seven base lines belong to single spectra; the six shared unknowns are those listed in truths.
  // That leaves 3584 - 13 = 3571.
  EXPECT_EQ(first.degreesOfFreedom, 7 * 512 - (7 + 6));
  for (const Truth& t : truths) {
    const JointValueResult& v = valueOf(first, t.name);
    EXPECT_NEAR(v.value, t.value, 3.0 * v.error) << t.name;
    EXPECT_GT(v.error, 0.0) << t.name;
  }
  // Each spectrum's shift is the law's at its temperature, its error from the joint covariance.
  const sites::FittedValue& cold = first.spectra[0].parameters[1];
  EXPECT_EQ(cold.name, "fe.isomer_shift");
  EXPECT_NEAR(cold.value, valueOf(first, "fe.isomer_shift.delta0").value +
                              secondOrderDopplerShift(4.2, valueOf(first, "fe.isomer_shift.theta_D").value).value, 1.0E-12);
  EXPECT_GT(cold.error, 0.0);
  // The shift is computed from the law's unknowns, yet it must be reported as fitted, with an
  // error, not as a fixed value.
  EXPECT_FALSE(cold.fixed);

  // Over seeded copies the values scatter by their errors.
  const int copies = 200;
  std::vector<double> sum(std::size(truths)), squares(std::size(truths)), errors(std::size(truths));
  for (int k = 0; k < copies; ++k) {
    const JointOutcome o = fitJoint(m.sites, m.laws, series(1000 + k));
    ASSERT_EQ(o.status, JointStatus::kConverged) << o.message;
    for (size_t i = 0; i < std::size(truths); ++i) {
      const JointValueResult& v = valueOf(o, truths[i].name);
      sum[i] += v.value - truths[i].value;
      squares[i] += (v.value - truths[i].value) * (v.value - truths[i].value);
      errors[i] += v.error / copies;
    }
  }
  for (size_t i = 0; i < std::size(truths); ++i) {
    const double mean = sum[i] / copies;
    // The mean is taken out of the scatter, so a bias does not pass for spread; it is tested by
    // itself against four standard errors of the mean, about 0.28 of the scatter.
    const double scatter = std::sqrt(squares[i] / copies - mean * mean);
    EXPECT_NEAR(scatter / errors[i], 1.0, 0.10) << truths[i].name;
    EXPECT_NEAR(mean, 0.0, 4.0 * scatter / std::sqrt(copies)) << truths[i].name;
  }
}

const char* const kSharedSplitting = R"(
[background]
base_line = 1.0e6
[fe]
kind = "doublet"
isomer_shift = 0.40
quadrupole_splitting = 0.70
width = 0.30
area = 35000
[joint]
shared = ["fe.quadrupole_splitting"]
)";

TEST(JointFit, SharedValueErrorFallsAsOneOverTheRootOfTheSpectra) {
  const Model m = readModel(kSharedSplitting);
  auto errorWith = [&](int count) {
    JointRequest r;
    // Every spectrum has the same truth and differs only in its seed, so the growing number of
    // spectra is what shrinks the error.
    for (int k = 0; k < count; ++k) r.spectra.push_back(doubletSpectrum("S" + std::to_string(k), 300.0, 0.3, 40000.0, kSplitting, 50 + k));
    const JointOutcome o = fitJoint(m.sites, m.laws, r);
    EXPECT_EQ(o.status, JointStatus::kConverged) << o.message;
    return valueOf(o, "fe.quadrupole_splitting").error;
  };
  const double one = errorWith(1);
  // The expected ratios are 0.5 for 4 spectra and 0.25 for 16, each within 8 % of itself.
  for (int n : {4, 16}) EXPECT_NEAR(errorWith(n) / one, 1.0 / std::sqrt(n), 0.08 / std::sqrt(n)) << n;
}

TEST(JointFit, OneSpectrumGivesTheOrdinaryFit) {
  const JointSpectrum s = doubletSpectrum("one", 300.0, 0.3, 40000.0, kSplitting, 9);
  sites::ModelFitRequest plain;
  plain.velocity = s.velocity;
  plain.counts = s.counts;
  plain.weights = s.weights;
  // Each spectrum's own values, and the same with the splitting and width the series'.
  for (const char* joint : {"", "[joint]\nshared = [\"fe.quadrupole_splitting\", \"fe.width\"]\n"}) {
    SCOPED_TRACE(joint);
    // The text is cut before its [joint] table and the case's own is appended; the empty case
    // therefore has no laws at all.
    const Model m = readModel(std::string(kSharedSplitting).substr(0, std::string(kSharedSplitting).find("[joint]")) + joint);
    const sites::ModelFitOutcome expected = sites::fitSiteModel(m.sites, plain);
    JointRequest r;
    r.spectra = {s};
    const JointOutcome o = fitJoint(m.sites, m.laws, r);
    ASSERT_EQ(o.status, JointStatus::kConverged) << o.message;
    EXPECT_NEAR(o.chiSquare, expected.chiSquare, 1.0E-6 * expected.chiSquare);
    EXPECT_NEAR(o.reducedChiSquare, expected.reducedChiSquare, 1.0E-6);
    for (size_t p = 0; p < expected.parameters.size(); ++p) {
      const sites::FittedValue& a = o.spectra[0].parameters[p];
      const sites::FittedValue& b = expected.parameters[p];
      EXPECT_EQ(a.name, b.name);
      // The difference is measured in units of the fitted error, which gives one bound that suits
      // base lines near 1e6 and widths near 0.3 alike.
      EXPECT_NEAR(a.value, b.value, 1.0E-6 * b.error) << b.name;
      EXPECT_NEAR(a.error, b.error, 1.0E-6 * b.error) << b.name;
    }
    EXPECT_NEAR(o.spectra[0].sites[0].area, expected.sites[0].area, 1.0E-6 * expected.sites[0].areaError);
    EXPECT_NEAR(o.spectra[0].sites[0].areaError, expected.sites[0].areaError, 1.0E-6 * expected.sites[0].areaError);
    for (size_t i = 0; i < s.counts.size(); ++i) ASSERT_NEAR(o.spectra[0].curve[i], expected.curve[i], 1.0E-6);
  }
}

TEST(JointFit, ThreadsGiveTheSameNumbersAndAStopEndsTheFit) {
  const Model m = readModel(kSeriesModel);
  const JointOutcome one = fitJoint(m.sites, m.laws, series(3));
  JointRequest r = series(3);
  r.threads = 4;
  const JointOutcome four = fitJoint(m.sites, m.laws, r);
  ASSERT_EQ(one.values.size(), four.values.size());
  for (size_t k = 0; k < one.values.size(); ++k) {
    // Equality is exact on purpose: floating-point sums depend on their order, so the thread count
    // must not influence how the contributions are added up.
    EXPECT_EQ(one.values[k].value, four.values[k].value);
    EXPECT_EQ(one.values[k].error, four.values[k].error);
  }
  int asked = 0;
  // The callback says no three times and yes on the fourth call; a count of exactly 4 shows that
  // the fit does not ask again once told to stop.
  r.stop = [&] { return ++asked > 3; };
  const JointOutcome stopped = fitJoint(m.sites, m.laws, r);
  EXPECT_EQ(stopped.status, JointStatus::kStopped);
  EXPECT_EQ(asked, 4);
}

TEST(JointFit, MetadataALawCannotUseIsRefusedByName) {
  const Model m = readModel(kSeriesModel);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> metadata;
    const char* message;
  };
  const Case cases[] = {
      {"missing", {{"field", "0"}}, "T0: no temperature in its metadata (the law of fe.isomer_shift needs it)"},
      {"text", {{"temperature", "room"}}, "T0: temperature \"room\" is not a number (the law of fe.isomer_shift needs one)"},
      {"trailing", {{"temperature", "300 K"}}, "T0: temperature \"300 K\" is not a number (the law of fe.isomer_shift needs one)"},
      {"negative", {{"temperature", "-3"}}, "T0: temperature -3 is below 0 K (the debye_shift law of fe.isomer_shift)"},
  };
  for (const Case& c : cases) {
    JointRequest r = series(2);
    // Only the first spectrum is spoiled, so the message must name T0 and the fit must fail
    // although the other six are usable.
    r.spectra[0].metadata = c.metadata;
    const JointOutcome o = fitJoint(m.sites, m.laws, r);
    EXPECT_EQ(o.status, JointStatus::kFailed) << c.name;
    EXPECT_EQ(o.message, c.message) << c.name;
  }
}

TEST(JointModel, ErrorsNameTheirLine) {
  const std::string head = "[background]\nbase_line = 1e6\n[fe]\nkind = \"doublet\"\nisomer_shift = 0\n"
                           "quadrupole_splitting = { tie = \"fe.isomer_shift\", factor = 2 }\nwidth = 0.3\narea = 1\n";
  struct Case {
    const char* joint;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"[joint]\nshared = [\"fe.shift\"]\n", 10, "[joint]: the model has no value fe.shift"},
      {"[joint]\nshared = [\"fe.quadrupole_splitting\"]\n", 10,
       "[joint]: fe.quadrupole_splitting is tied to fe.isomer_shift; give the law to that one"},
      {"[joint]\nshared = [\"fe.width\", \"fe.width\"]\n", 10, "[joint]: fe.width has a law already"},
      {"[joint]\nshare = []\n", 10, "[joint]: unknown key \"share\" (shared, law)"},
      {"[[joint.law]]\nvalue = \"fe.width\"\nlaw = \"cubic\"\n", 11,
       "[[joint.law]]: unknown law \"cubic\" (shared, linear, debye_shift, debye_fraction)"},
      {"[[joint.law]]\nvalue = \"fe.isomer_shift\"\nlaw = \"debye_shift\"\ntheta = 400\n", 9,
       "fe.isomer_shift: the debye_shift law needs variable = \"temperature\" (a metadata column)"},
      {"[[joint.law]]\nvalue = \"fe.area\"\nlaw = \"debye_fraction\"\nvariable = \"temperature\"\n", 9,
       "fe.area: the debye_fraction law needs theta = a start Debye temperature in K"},
      {"[[joint.law]]\nvalue = \"fe.area\"\nlaw = \"debye_fraction\"\nvariable = \"T\"\ntheta = -5\n", 13,
       "fe.area.theta_D: the start value lies outside min to max"},
      {"[[joint.law]]\nvalue = \"fe.width\"\nlaw = \"linear\"\nvariable = \"T\"\ntheta = 5\n", 13,
       "fe.width: the linear law has no key \"theta\" (value, law, variable, slope, reference)"},
  };
  for (const Case& c : cases) {
    const std::string text = head + c.joint;
    const sites::ModelRead m = sites::readModelText(text);
    // The model reader must accept the text even though its joint part is wrong; those errors are
    // left to readJointText.
    ASSERT_TRUE(m.ok) << m.message;
    const JointRead j = readJointText(text, m.model);
    EXPECT_FALSE(j.ok) << c.joint;
    EXPECT_EQ(j.line, c.line) << c.joint;
    EXPECT_EQ(j.message, c.message) << c.joint;
  }
  // A histogram's values may have laws; its smoothing must be a number, as the fit has no one
  // weight for every spectrum to choose.
  const std::string histogram = "[background]\nbase_line = 1e6\n[d]\nkind = \"field_distribution\"\nmin = 20\nmax = 30\n"
                                "bins = 5\nsmoothing = \"auto\"\nisomer_shift = 0\nwidth = 0.3\n[joint]\nshared = [\"d.width\"]\n";
  const sites::ModelRead m = sites::readModelText(histogram);
  ASSERT_TRUE(m.ok) << m.message;
  const JointRead j = readJointText(histogram, m.model);
  ASSERT_TRUE(j.ok) << j.message;
  JointRequest request;
  // Velocities all zero and counts all one are enough here, since the expected message concerns
  // the model alone. Both readers accept "auto"; it is fitJoint that refuses it.
  request.spectra.push_back({"S", std::vector<double>(64, 0.0), std::vector<double>(64, 1.0), std::vector<double>(64, 1.0), {}, {}});
  EXPECT_EQ(fitJoint(m.model, j.laws, request).message, "d: a joint fit takes a histogram's smoothing as a number, not \"auto\"");
}

}  // namespace
}  // namespace qfv::joint
