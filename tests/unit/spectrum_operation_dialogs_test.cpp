/*
 * Runs the spectrum operations on sessions built for each test and checks both the outcome
 * returned and what is left in the session. A typical case fills a session with made-up counts,
 * sets the flags that steer the operation, calls it and compares bounds, counts, flags or
 * messages. Where a request must change nothing, the session is compared with values saved
 * beforehand or known from its set-up, since the operations work on it in place. The read test
 * takes its input from files written to a temporary tree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "spectrum/folding.h"
#include "spectrum/spectrum_operations.h"
#include "tests/support/temp_tree.h"

namespace qfv {
namespace {

// A session of its own, with n channels of distinct counts; the working session is not used.
std::unique_ptr<Session> sessionWith(int n) {
  auto s = std::make_unique<Session>();
  initSession(*s);
  s->spectrum.channelCount = n;
  // 1009 is prime, so the values repeat only after 1009 channels, and the added 1 keeps each count
  // above zero. Channel 1 gets 38. The whole array is filled, also beyond n.
  for (int i = 1; i <= kMaxChannels; ++i) s->spectrum.counts[i - 1] = static_cast<float>((i * 37) % 1009 + 1);
  s->spectrum.fitFirst = 6;
  s->spectrum.fitLast = n - 5;
  s->flags.hasSpectrum = true;
  return s;
}

TEST(FitBoundsOperation, TakesClampsOrRefusesTheBounds) {
  // A bound of 0 keeps the one in the session. For 512 channels the left bound is limited to 512 -
  // 15 = 497; for 12 channels that limit is -3, so channel 1 is taken instead.
  struct Case {
    int n;
    int first, last;  // asked
    bool ok;
    int fitFirst, fitLast;  // after
  };
  const Case cases[] = {
      {512, 0, 0, true, 6, 507},       // ENTER keeps both
      {512, 10, 20, true, 10, 20},
      {512, 600, 0, true, 497, 507},   // the left bound stays 15 below the end
      {512, 0, 600, true, 6, 512},     // the right bound stays within the spectrum
      {12, 0, 0, true, 1, 7},          // n - 15 below the first channel
      {512, 300, 200, false, 6, 507},  // the right bound below the left: nothing changes
      {512, -3, 20, false, 6, 507},    // a negative left bound: nothing changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " channels, " << c.first << "," << c.last);
    auto s = sessionWith(c.n);
    if (c.n == 12) s->spectrum.fitLast = 7;
    const FitBoundsOutcome o = setFitBounds(*s, {c.first, c.last});
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(s->spectrum.fitFirst, c.fitFirst);
    EXPECT_EQ(s->spectrum.fitLast, c.fitLast);
    // A refused request is judged by the session alone; the bounds its outcome carries are not
    // compared here.
    if (c.ok) {
      EXPECT_EQ(o.first, c.fitFirst);
      EXPECT_EQ(o.last, c.fitLast);
    }
  }
}

TEST(FoldOperation, RefusalsAndAPointOutsideLeaveTheSpectrum) {
  // The message is compared in full with its leading blank. A point outside the spectrum gives its
  // own status and an empty message, unlike a refusal.
  struct Case {
    const char* what;
    bool divided, folded;
    int n;
    float point;
    FoldStatus status;
    const char* message;
  };
  const Case cases[] = {
      {"divided", true, false, 512, 256.5f, FoldStatus::kRefused, " Double spectra should not be folded!"},
      {"folded", false, true, 512, 256.5f, FoldStatus::kRefused, " Already folded!"},
      {"one channel", false, false, 1, 1.0f, FoldStatus::kRefused, " Spectrum too short to fold!"},
      {"below channel 1", false, false, 512, 0.5f, FoldStatus::kPointOutside, ""},
      {"beyond the end", false, false, 512, 513.0f, FoldStatus::kPointOutside, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = sessionWith(c.n);
    s->flags.divided = c.divided;
    s->flags.folded = c.folded;
    const SpectrumData before = s->spectrum;
    const FoldOutcome o = foldSpectrum(*s, {false, c.point});
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(s->spectrum.channelCount, before.channelCount);
    EXPECT_EQ(s->spectrum.counts, before.counts);
    EXPECT_EQ(s->flags.folded, c.folded);
  }
}

TEST(FoldOperation, AutomaticFoldsAtTheSearchedPoint) {
  auto s = sessionWith(512);
  FoldingTable table;
  int32_t best = 0;
  float expected = 0.0f;
  // The search has to run before the fold, which replaces the counts it works on.
  searchFoldingPoint(s->spectrum, 1, 512, table, best, expected);
  const float c1 = s->spectrum.counts[0];
  const FoldOutcome o = foldSpectrum(*s, {true, 0.0f});
  ASSERT_EQ(o.status, FoldStatus::kFolded);
  EXPECT_EQ(o.point, expected);
  EXPECT_EQ(o.bestRow, best);
  EXPECT_EQ(s->spectrum.channelCount, 256);
  EXPECT_TRUE(s->flags.folded);
  EXPECT_EQ(s->spectrum.fitLast, 251);
  // The same fold as at the point typed.
  auto typed = sessionWith(512);
  foldSpectrumAt(*typed, expected);
  EXPECT_EQ(s->spectrum.counts, typed->spectrum.counts);
  // Shows that the fold changed channel 1, so the equality above is not one of two untouched
  // spectra.
  EXPECT_NE(s->spectrum.counts[0], c1);
}

TEST(CalibrationOperation, LinearTakesTheInverseAsTypedAndRefusesBadFactors) {
  auto s = sessionWith(512);
  CalibrationRequest r;
  r.factor = 0.03f;
  r.inverse = 33.0f;  // typed at the second prompt: the factor becomes its inverse
  r.centre = 256.0f;
  s->flags.hasTmatrix = true;
  CalibrationOutcome o = calibrate(*s, r);
  ASSERT_EQ(o.status, CalibrationStatus::kCalibrated);
  // The comparison is exact because the inverse wins over the factor 0.03 and goes through a
  // single float division.
  EXPECT_EQ(s->calibration.calFactor, 1.0f / 33.0f);
  EXPECT_EQ(s->calibration.calCentre, 256.0f);
  EXPECT_TRUE(o.modelInvalid);
  EXPECT_FALSE(s->flags.hasTmatrix);
  EXPECT_TRUE(o.warning.empty());
  // Unfolded, the first half mirrors the second.
  EXPECT_FLOAT_EQ(s->calibration.velocity[511], 256.0f / 33.0f);
  EXPECT_EQ(s->calibration.velocity[0], s->calibration.velocity[511]);

  // The same values again: the model read with them stays valid.
  s->flags.hasTmatrix = true;
  o = calibrate(*s, r);
  EXPECT_FALSE(o.modelInvalid);
  EXPECT_TRUE(s->flags.hasTmatrix);

  // Without an inverse the factor passes through its own.
  r.inverse = 0.0f;
  r.factor = 0.1f;
  o = calibrate(*s, r);
  // Two float divisions may not give back exactly 0.1, so the expected value takes the same round
  // trip.
  EXPECT_EQ(s->calibration.calFactor, 1.0f / (1.0f / 0.1f));

  r.centre = 600.0f;
  o = calibrate(*s, r);
  EXPECT_EQ(o.status, CalibrationStatus::kCalibrated);
  EXPECT_EQ(o.warning, "Warning!  Value may be wrong");

  struct Bad {
    float factor, inverse;
  };
  // The bad values cover both ways in: a factor of 0 or 20000, and an inverse of 1.0E9 or -2 that
  // overrides the usable factor 0.03. Each must leave the factor of the last good calibration.
  for (const Bad& b : {Bad{0.0f, 0.0f}, Bad{20000.0f, 0.0f}, Bad{0.03f, 1.0E9f}, Bad{0.03f, -2.0f}}) {
    SCOPED_TRACE(testing::Message() << b.factor << " " << b.inverse);
    const float kept = s->calibration.calFactor;
    r.factor = b.factor;
    r.inverse = b.inverse;
    o = calibrate(*s, r);
    EXPECT_EQ(o.status, CalibrationStatus::kWrongInput);
    EXPECT_EQ(o.message, "Wrong input");
    EXPECT_EQ(s->calibration.calFactor, kept);
  }
}

TEST(CalibrationOperation, SinusoidalAndNoSpectrum) {
  auto s = sessionWith(512);
  s->profile.option(Option::kCalibrationType) = 1;
  CalibrationRequest r;
  r.linear = false;
  // With centre 128 the phase at channel 256 is pi/2 + 3 pi/2 = 2 pi, where the cosine is 1 and
  // the velocity reaches the full 10.
  r.amplitude = 10.0f;
  r.centre = 128.0f;
  CalibrationOutcome o = calibrate(*s, r);
  ASSERT_EQ(o.status, CalibrationStatus::kCalibrated);
  EXPECT_FALSE(s->flags.linearScale);
  EXPECT_TRUE(s->flags.calibrated);
  EXPECT_EQ(s->calibration.calAmplitude, 10.0f);
  // A full period over the spectrum: a quarter period past the centre is the extreme.
  EXPECT_NEAR(s->calibration.velocity[128 + 128 - 1], 10.0f * std::cos(128.0f * 3.1415927f / 256.0f + 4.712389f),
              1e-4f);
  EXPECT_FALSE(o.modelInvalid);

  s->flags.hasSpectrum = false;
  o = calibrate(*s, r);
  EXPECT_EQ(o.status, CalibrationStatus::kNoSpectrum);
  EXPECT_EQ(o.message, "No spectrum");
}

TEST(SpectrumReadOperation, ReadsOrLeavesTheSpectrum) {
  test::TempTree tree;
  std::string ascii = "TITLE OF SIXTY-FOUR\r\n";
  // Channel i holds 100 + i, so channel 64 reads 164 and the right fit bound becomes 64 - 5 = 59.
  for (int i = 1; i <= 64; ++i) ascii += std::to_string(100 + i) + "\r\n";
  tree.writeFile("S.ASC", ascii);
  tree.writeFile("BAD.ASC", std::string("\x01\x02", 2));

  auto s = sessionWith(512);
  s->flags.folded = true;
  SpectrumReadOutcome o = readSpectrum(*s, {tree.path("S.ASC"), "S.ASC"});
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(o.readerCode, kReadAscii);
  EXPECT_EQ(s->spectrum.channelCount, 64);
  EXPECT_EQ(s->spectrum.counts[63], 164.0f);
  EXPECT_EQ(s->spectrum.fileName.trimmed(), "S.ASC");
  EXPECT_EQ(s->spectrum.title.trimmed(), "TITLE OF SIXTY-FOUR");
  EXPECT_EQ(s->spectrum.fitFirst, 6);
  EXPECT_EQ(s->spectrum.fitLast, 59);
  EXPECT_EQ(s->profile.option(Option::kSpectrumFormat), kReadAscii);
  EXPECT_FALSE(s->flags.folded);

  struct Case {
    const char* path;
    const char* message;
  };
  for (const Case& c : {Case{"MISSING.ASC", "FILE NOT FOUND ERROR NO:[-1]"}, Case{"", "FILE NOT FOUND ERROR NO:[-1]"}}) {
    SCOPED_TRACE(c.path);
    const SpectrumData before = s->spectrum;
    // An empty path is handed over as it is instead of being joined to the tree, so both rows
    // reach the reader as a file it cannot open.
    o = readSpectrum(*s, {*c.path ? tree.path(c.path) : std::string(), "X"});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(s->spectrum.fileName, before.fileName);
    EXPECT_EQ(s->spectrum.counts, before.counts);
  }
  const SpectrumData before = s->spectrum;
  o = readSpectrum(*s, {tree.path("BAD.ASC"), "BAD.ASC"});
  EXPECT_FALSE(o.ok);
  EXPECT_LT(o.readerCode, kReadCannotOpen);
  // Only the first 23 characters are fixed, up to the minus sign; which format error the two bytes
  // cause is left open.
  EXPECT_EQ(o.message.substr(0, 23), "FILE FORMAT ERROR NO:[-");
  EXPECT_EQ(s->spectrum.channelCount, before.channelCount);
  EXPECT_EQ(s->spectrum.fileName, before.fileName);
}

}  // namespace
}  // namespace qfv
