// The spectrum operations on a session of their own: the file read, the fold, the fit bounds
// and the calibration, their outcomes and what each leaves in the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "spectrum/spectrum_operations.h"
#include "dialogs/working_forms.h"
#include "tests/support/operation_fixtures.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// Channel i counts 10 i, with channel 100 empty.
std::vector<float> ramp(int channels) {
  // At least 100 channels are needed, since channel 100 is written unconditionally. The empty
  // channel lets the read test show that zero counts are left out of the display range.
  std::vector<float> c(static_cast<size_t>(channels));
  for (int i = 1; i <= channels; ++i) c[static_cast<size_t>(i - 1)] = 10.0f * static_cast<float>(i);
  c[99] = 0.0f;
  return c;
}

// firstCount is what the file holds in channel 1; the loaded members are what the session must
// show after the read.
struct ReadCase {
  const char* name;
  bool ascii;
  int channels;
  float firstCount;
  int32_t code;
  int32_t loadedChannels;
  bool divided;
  float loadedFirst;
};

TEST(ReadSpectrumOperation, BothFormatsGiveTheSpectrumItsBoundsRangeAndFlags) {
  // A negative first count marks a divided spectrum: the 1024 channels of the file then give 512
  // with divided set, and the first count is restored as its negative less 1, so -1 becomes 0 and
  // -3.5 becomes 2.5.
  const ReadCase cases[] = {
      {"ASCII", true, 512, 10.0f, kReadAscii, 512, false, 10.0f},
      {"unformatted", false, 512, 10.0f, kReadUnformatted, 512, false, 10.0f},
      {"ASCII divided", true, 1024, -1.0f, kReadAscii, 512, true, 0.0f},
      {"unformatted divided", false, 1024, -3.5f, kReadUnformatted, 512, true, 2.5f},
      {"1024 channels, first count positive", false, 1024, 5.0f, kReadUnformatted, 1024, false, 5.0f},
  };
  test::Workspace ws;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> counts = ramp(c.channels);
    counts[0] = c.firstCount;
    const std::string title = std::string("Ramp spectrum, ") + c.name;
    ws.write("in.dat", c.ascii ? test::asciiSpectrum(title, counts) : test::unformattedSpectrum(title, counts));
    auto s = test::freshSession();
    s->profile.option(Option::kSpectrumFormat) = c.ascii ? 0 : 1;  // the other format
    s->flags.folded = true;
    // Folded and divided start with the wrong value, so the read has to write both itself.
    s->flags.divided = !c.divided;

    const SpectrumReadOutcome o = readSpectrum(*s, {ws.path("in.dat"), "RAMP.ASC"});
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.readerCode, c.code);
    EXPECT_EQ(o.message, "");
    const SpectrumData& sp = s->spectrum;
    EXPECT_EQ(sp.channelCount, c.loadedChannels);
    EXPECT_EQ(s->flags.divided, c.divided);
    EXPECT_FALSE(s->flags.folded);
    EXPECT_TRUE(s->flags.hasSpectrum);
    EXPECT_EQ(s->profile.option(Option::kSpectrumFormat), c.code);
    EXPECT_EQ(sp.title.trimmed(), title);
    EXPECT_EQ(sp.fileName.trimmed(), "RAMP.ASC");
    EXPECT_FLOAT_EQ(sp.counts[0], c.loadedFirst);
    EXPECT_FLOAT_EQ(sp.counts[1], 20.0f);
    EXPECT_FLOAT_EQ(sp.counts[99], 0.0f);
    // Indexed by the channels in the file, not by those reported: for a divided spectrum channels
    // 513 to 1024 stay in the array behind channelCount, and the last one holds 10240.
    EXPECT_FLOAT_EQ(sp.counts[static_cast<size_t>(c.channels - 1)], 10.0f * static_cast<float>(c.channels));
    EXPECT_EQ(sp.fitFirst, 6);
    EXPECT_EQ(sp.fitLast, c.loadedChannels - 5);
    // Over channels 6 .. N - 5 the smallest count above 0 is 60, the largest 10 (N - 5);
    // the range is widened by 5 % of their span on each side.
    const double mx = 10.0 * (c.loadedChannels - 5), span = mx - 60.0;
    EXPECT_NEAR(sp.displayMin, 60.0 - 0.05 * span, 1e-3);
    EXPECT_NEAR(sp.displayMax, mx + 0.05 * span, 1e-3);
  }
}

TEST(ReadSpectrumOperation, ASCIILinesAsTheReaderTakesThem) {
  test::Workspace ws;
  // Two numbers on a line give the first; a blank line is no channel; a line starting with a
  // comma gives the channel its own number.
  ws.write("lines.asc", "Hand-made\r\n 12 34\r\n\r\n 7.5E2\r\n,\r\n 40\r\n");
  auto s = test::freshSession();
  const SpectrumReadOutcome o = readSpectrum(*s, {ws.path("lines.asc"), "LINES.ASC"});
  ASSERT_TRUE(o.ok) << o.message;
  ASSERT_EQ(s->spectrum.channelCount, 4);
  // 34 is dropped and the blank line is not counted, so the line with the comma is the third
  // channel and gets 3.
  const float want[4] = {12.0f, 750.0f, 3.0f, 40.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s->spectrum.counts[static_cast<size_t>(i)], want[i]) << i + 1;
}

// One failing read: content goes to the file as it stands, and directory puts a directory at the
// path instead of a file.
struct ReadFailure {
  const char* name;
  std::string content;  // empty: no file at the path
  bool directory;
  int32_t code;
  const char* message;
};

TEST(ReadSpectrumOperation, EveryFailedReadLeavesTheSessionAsItWas) {
  std::vector<float> longCounts = ramp(512);
  const std::string unformatted = test::unformattedSpectrum("cut short", longCounts);
  // The codes tell how far the reader came: -1 not opened, -2 no known format, -5 a count that
  // fails, -6 no channel at all. The last row writes 4194304 digits after the title, which takes
  // the file past 4 MiB.
  const ReadFailure cases[] = {
      {"missing file", "", false, kReadCannotOpen, "FILE NOT FOUND ERROR NO:[-1]"},
      {"a directory", "", true, kReadCannotOpen, "FILE NOT FOUND ERROR NO:[-1]"},
      {"second line not a number", "Title\r\nabc\r\n", false, kReadUnknownFormat, "FILE FORMAT ERROR NO:[-2]"},
      {"a count that is not a number", "Title\r\n 1\r\n 2\r\n x\r\n", false, kReadCountFailed,
       "FILE FORMAT ERROR NO:[-5]"},
      {"title only", "Title\r\n", false, kReadNoChannels, "FILE FORMAT ERROR NO:[-6]"},
      {"unformatted counts cut short", unformatted.substr(0, unformatted.size() / 2), false, kReadCountFailed,
       "FILE FORMAT ERROR NO:[-5]"},
      {"larger than a spectrum file can be", "Title\r\n" + std::string(size_t{4} << 20, '1'), false,
       kReadUnknownFormat, "FILE FORMAT ERROR NO:[-2]"},
  };
  test::Workspace ws;
  ws.write("good.asc", test::asciiSpectrum("The spectrum before", ramp(256)));
  for (const ReadFailure& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = test::freshSession();
    // A good read comes first, so that there is a loaded spectrum a failed read could damage;
    // ASSERT, because the comparisons mean nothing without it.
    ASSERT_TRUE(readSpectrum(*s, {ws.path("good.asc"), "GOOD.ASC"}).ok);
    // A read of 256 channels sets the bounds 6 and 251; other values here make a reset visible.
    s->spectrum.fitFirst = 20;
    s->spectrum.fitLast = 200;
    s->flags.folded = true;
    const auto before = std::make_unique<Session>(*s);

    const std::string path = ws.path(std::string("bad") + (c.directory ? "dir" : ".dat"));
    if (c.directory) std::filesystem::create_directories(path);
    else if (!c.content.empty()) ws.write("bad.dat", c.content);
    const SpectrumReadOutcome o = readSpectrum(*s, {path, "BAD.DAT"});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.readerCode, c.code);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(s->spectrum.counts, before->spectrum.counts);
    EXPECT_EQ(s->spectrum.channelCount, 256);
    EXPECT_EQ(s->spectrum.title.str(), before->spectrum.title.str());
    EXPECT_EQ(s->spectrum.fileName.trimmed(), "GOOD.ASC");
    EXPECT_EQ(s->spectrum.fitFirst, 20);
    EXPECT_EQ(s->spectrum.fitLast, 200);
    EXPECT_EQ(s->spectrum.displayMin, before->spectrum.displayMin);
    EXPECT_TRUE(s->flags.folded);
    EXPECT_TRUE(s->flags.hasSpectrum);
    EXPECT_EQ(s->profile.option(Option::kSpectrumFormat), kReadAscii);
    // Removed so that the next case finds only what it puts there itself.
    std::filesystem::remove_all(path);
  }
}

// A double spectrum of 1024 channels whose halves mirror each other about 510.5: channel j
// and channel 1021 - j (modulo 1024) see the same velocity. Two absorption dips on a flat
// base line, at velocities 100 and 220 channels from the turning point.
float doubleSpectrumCount(int j) {
  // u is the signed distance from the turning point, brought into -512 < u <= 512 because the
  // channels are cyclic. Channel 1024 gives 513.5, which becomes -510.5, and its mirror channel
  // 1021 gives +510.5.
  double u = j - 510.5;
  if (u > 512.0) u -= 1024.0;
  if (u <= -512.0) u += 1024.0;
  const double d = std::fabs(u);
  // A dip reaches its depth at the given distance and half of it 3 channels away, where the
  // squared offset over 9 is 1.
  auto dip = [d](double at, double depth) { return depth / (1.0 + (d - at) * (d - at) / 9.0); };
  // The count depends on d alone, so mirrored channels hold the same float bit for bit. The search
  // test needs this for its sum of zero.
  return static_cast<float>(50000.0 - dip(100.0, 8000.0) - dip(220.0, 5000.0) + 0.01 * d);
}

std::unique_ptr<Session> doubleSpectrum() {
  auto s = test::freshSession();
  s->spectrum.channelCount = 1024;
  for (int j = 1; j <= 1024; ++j) s->spectrum.counts[static_cast<size_t>(j - 1)] = doubleSpectrumCount(j);
  s->spectrum.fitFirst = 6;
  s->spectrum.fitLast = 1019;
  s->flags.hasSpectrum = true;
  return s;
}

// Folded about 510.5 the new channel j holds the two channels 512.5 - j from the point.
void expectFoldedAbout510AndAHalf(const Session& s) {
  EXPECT_EQ(s.spectrum.channelCount, 512);
  EXPECT_TRUE(s.flags.folded);
  EXPECT_EQ(s.spectrum.fitFirst, 6);
  EXPECT_EQ(s.spectrum.fitLast, 507);
  for (int j = 1; j <= 512; ++j) {
    // Channel 512 is made of 510 and 511. For j = 1 the left channel is -1, which wraps to 1023,
    // and its partner 1021 - 1023 = -2 wraps to 1022.
    const int left = j - 2 < 1 ? j - 2 + 1024 : j - 2;  // 510 - (512 - j), round the ends
    const float want = doubleSpectrumCount(left) + doubleSpectrumCount(1021 - left > 0 ? 1021 - left : 1021 - left + 1024);
    // A mismatch ends only this helper; the calling test goes on.
    ASSERT_FLOAT_EQ(s.spectrum.counts[static_cast<size_t>(j - 1)], want) << "channel " << j;
  }
}

TEST(FoldSpectrumOperation, SearchFindsTheMirrorPointOfADoubleSpectrumAndFoldsThere) {
  auto s = doubleSpectrum();
  const FoldOutcome o = foldSpectrum(*s, {true, 0.0f});
  ASSERT_EQ(o.status, FoldStatus::kFolded);
  EXPECT_FLOAT_EQ(o.point, 510.5f);
  // 22 candidates 506.0 .. 516.5; 510.5 is row 10, the only one with a zero sum.
  EXPECT_FLOAT_EQ(o.table.point[0], 506.0f);
  EXPECT_FLOAT_EQ(o.table.point[21], 516.5f);
  ASSERT_EQ(o.bestRow, 10);
  EXPECT_FLOAT_EQ(o.table.sum[9], 0.0f);
  for (int row = 1; row <= 22; ++row)
    if (row != 10) {
      // Half a channel off already pairs the steep sides of the dips with unlike counts, so the
      // sum is far from zero.
      EXPECT_GT(o.table.sum[static_cast<size_t>(row - 1)], 1000.0f) << row;
    }
  expectFoldedAbout510AndAHalf(*s);
}

TEST(FoldSpectrumOperation, TypedPointIsRoundedToHalfChannels) {
  // Taken to the nearest half channel, each of these is 510.5: 510.3 doubled is 1020.6 and rounds
  // to 1021. 510.25 lies halfway and goes up, while 510.74 stays just below the step to 511.
  for (float typed : {510.5f, 510.3f, 510.25f, 510.74f}) {
    SCOPED_TRACE(typed);
    auto s = doubleSpectrum();
    const FoldOutcome o = foldSpectrum(*s, {false, typed});
    ASSERT_EQ(o.status, FoldStatus::kFolded);
    expectFoldedAbout510AndAHalf(*s);
  }
}

TEST(FoldSpectrumOperation, RefusalsAndPointsOutsideChangeNothing) {
  struct Case {
    const char* name;
    bool folded, divided;
    float point;
    FoldStatus status;
    const char* message;
  };
  // The outside points lie on both sides of the channels 1 to 1024. The flagged rows use the point
  // that would fold, so the flag alone causes the refusal.
  const Case cases[] = {
      {"already folded", true, false, 510.5f, FoldStatus::kRefused, " Already folded!"},
      {"divided", false, true, 510.5f, FoldStatus::kRefused, " Double spectra should not be folded!"},
      {"point below channel 1", false, false, 0.9f, FoldStatus::kPointOutside, ""},
      {"no point given", false, false, 0.0f, FoldStatus::kPointOutside, ""},
      {"point beyond the last channel", false, false, 1024.5f, FoldStatus::kPointOutside, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = doubleSpectrum();
    s->flags.folded = c.folded;
    s->flags.divided = c.divided;
    const auto before = std::make_unique<Session>(*s);
    const FoldOutcome o = foldSpectrum(*s, {false, c.point});
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(s->spectrum.counts, before->spectrum.counts);
    EXPECT_EQ(s->spectrum.channelCount, 1024);
    EXPECT_EQ(s->spectrum.fitLast, 1019);
    EXPECT_EQ(s->flags.folded, c.folded);
  }
  // The fold that succeeded once is refused the second time.
  auto s = doubleSpectrum();
  ASSERT_EQ(foldSpectrum(*s, {true, 0.0f}).status, FoldStatus::kFolded);
  // The search is asked for again on the folded data, and channelCount staying at 512 rather than
  // 256 shows that nothing was halved twice.
  const FoldOutcome again = foldSpectrum(*s, {true, 0.0f});
  EXPECT_EQ(again.status, FoldStatus::kRefused);
  EXPECT_EQ(s->spectrum.channelCount, 512);
}

TEST(FitBoundsOperation, BoundsAreClampedToTheSpectrumOrRefused) {
  // The outcome and the session are listed apart because they can differ on a refusal. For 300,
  // 200 the left bound is accepted first and reported as 300, then the right one fails, and the
  // session keeps 6 and 507.
  struct Case {
    int32_t first, last;
    bool ok;
    int32_t tookFirst, tookLast;  // as the outcome reports them
    int32_t fitFirst, fitLast;    // in the session afterwards
  };
  // 512 channels with the bounds 6 and 507.
  const Case cases[] = {
      {0, 0, true, 6, 507, 6, 507},          // ENTER twice keeps both
      {100, 200, true, 100, 200, 100, 200},  //
      {600, 0, true, 497, 507, 497, 507},    // at most 15 channels before the end
      {0, 600, true, 6, 512, 6, 512},        // at most the last channel
      {497, 497, true, 497, 497, 497, 497},  // a range of one channel
      {300, 200, false, 300, 507, 6, 507},   // the range must run upwards
      {0, -4, false, 6, 507, 6, 507},        //
      {-1, 200, false, 6, 507, 6, 507},      // not a bound the dialog takes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ", " << c.last);
    auto s = test::freshSession();
    s->spectrum.channelCount = 512;
    s->spectrum.fitFirst = 6;
    s->spectrum.fitLast = 507;
    const FitBoundsOutcome o = setFitBounds(*s, {c.first, c.last});
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.first, c.tookFirst);
    EXPECT_EQ(o.last, c.tookLast);
    EXPECT_EQ(s->spectrum.fitFirst, c.fitFirst);
    EXPECT_EQ(s->spectrum.fitLast, c.fitLast);
  }
  // On a spectrum of ten channels the left bound cannot go below channel 1.
  auto s = test::freshSession();
  s->spectrum.channelCount = 10;
  // The limit 10 - 15 = -5 lies below the spectrum, so the left bound comes out as 1 although 5
  // was asked; the right bound 9 fits and is kept.
  const FitBoundsOutcome o = setFitBounds(*s, {5, 9});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(s->spectrum.fitFirst, 1);
  EXPECT_EQ(s->spectrum.fitLast, 9);
}

// Option 17 selects the scale: 0 for linear, 1 for sinusoidal. hasTmatrix is set in advance so
// that a calibration which invalidates the model can be seen clearing it.
std::unique_ptr<Session> spectrumOf512(int calibrationType) {
  auto s = test::freshSession({{17, calibrationType}});
  s->spectrum.channelCount = 512;
  s->flags.hasSpectrum = true;
  s->flags.hasTmatrix = true;
  return s;
}

TEST(CalibrateOperation, LinearScaleFillsTheMirroredVelocityTable) {
  auto s = spectrumOf512(0);
  // With the centre already in place only the factor changes, and that alone has to invalidate the
  // model.
  s->calibration.calCentre = 256.5f;
  CalibrationRequest r;
  r.factor = 0.2f;
  r.centre = 256.5f;
  const CalibrationOutcome o = calibrate(*s, r);
  ASSERT_EQ(o.status, CalibrationStatus::kCalibrated);
  EXPECT_EQ(o.warning, "");
  EXPECT_TRUE(o.modelInvalid);
  EXPECT_FALSE(s->flags.hasTmatrix);  // the model was read in the old units
  EXPECT_TRUE(s->flags.calibrated);
  EXPECT_TRUE(s->flags.linearScale);
  EXPECT_FLOAT_EQ(s->calibration.calFactor, 0.2f);
  EXPECT_FLOAT_EQ(s->calibration.calCentre, 256.5f);
  // Channel j sees (max(j, 513 - j) - 256.5) x 0.2 mm/s.
  for (int j = 1; j <= 512; ++j)
    ASSERT_NEAR(s->calibration.velocity[static_cast<size_t>(j - 1)], (std::max(j, 513 - j) - 256.5) * 0.2, 1e-4) << j;
  // Channel 1 takes its mirror 512: (512 - 256.5) x 0.2 = 51.1, the largest velocity and the
  // amplitude checked below. Channel 256 takes 257 and gives 0.1.
  EXPECT_NEAR(s->calibration.velocity[0], 51.1f, 1e-4f);
  EXPECT_NEAR(s->calibration.velocity[255], 0.1f, 1e-5f);
  EXPECT_NEAR(s->calibration.calAmplitude, 51.1f, 1e-4f);
}

TEST(CalibrateOperation, LinearEdgeCasesAndWrongInput) {
  // calFactor and calCentre are the values expected in the session afterwards. NaN has a row of
  // its own because ordered comparisons with it are false, so a plain test for too large or too
  // small would let it pass.
  struct Case {
    const char* name;
    float factor, centre;
    CalibrationStatus status;
    const char* message;
    bool warned, modelInvalid, calibrated;
    float calFactor, calCentre;
  };
  // The session starts uncalibrated: 1.0 mm/s per channel about channel 0.
  const Case cases[] = {
      {"nothing changed", 1.0f, 0.0f, CalibrationStatus::kCalibrated, "", false, false, false, 1.0f, 0.0f},
      {"centre below 0 is kept after the warning", 1.0f, -3.0f, CalibrationStatus::kCalibrated, "", true, true, true,
       1.0f, -3.0f},
      {"centre beyond the last channel", 0.05f, 513.0f, CalibrationStatus::kCalibrated, "", true, true, true, 0.05f,
       513.0f},
      {"centre on the last channel", 0.05f, 512.0f, CalibrationStatus::kCalibrated, "", false, true, true, 0.05f,
       512.0f},
      {"factor too large", 20000.0f, 256.0f, CalibrationStatus::kWrongInput, "Wrong input", false, false, true, 1.0f,
       0.0f},
      {"factor 0", 0.0f, 256.0f, CalibrationStatus::kWrongInput, "Wrong input", false, false, true, 1.0f, 0.0f},
      {"factor negative", -0.1f, 256.0f, CalibrationStatus::kWrongInput, "Wrong input", false, false, true, 1.0f, 0.0f},
      {"factor not a number", NAN, 256.0f, CalibrationStatus::kWrongInput, "Wrong input", false, false, true, 1.0f,
       0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = spectrumOf512(0);
    const auto before = std::make_unique<Session>(*s);
    CalibrationRequest r;
    r.factor = c.factor;
    r.centre = c.centre;
    const CalibrationOutcome o = calibrate(*s, r);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.warning, c.warned ? "Warning!  Value may be wrong" : "");
    EXPECT_EQ(o.modelInvalid, c.modelInvalid);
    // The flag starts true, so it must go exactly when the outcome reports the model invalid.
    EXPECT_EQ(s->flags.hasTmatrix, !c.modelInvalid);
    EXPECT_EQ(s->flags.calibrated, c.calibrated);
    EXPECT_FLOAT_EQ(s->calibration.calFactor, c.calFactor);
    EXPECT_FLOAT_EQ(s->calibration.calCentre, c.calCentre);
    if (!c.modelInvalid) {
      EXPECT_EQ(s->calibration.velocity, before->calibration.velocity);
    }
  }
  // The identity leaves the amplitude at the channel count.
  auto s = spectrumOf512(0);
  s->calibration.calAmplitude = 7.0f;
  // The empty request asks for what the session already has, yet the amplitude 7 set above must be
  // replaced.
  calibrate(*s, {});
  EXPECT_FLOAT_EQ(s->calibration.calAmplitude, 512.0f);
}

TEST(CalibrateOperation, SinusoidalScaleIsAFullSinePeriodOverTheSpectrum) {
  auto s = spectrumOf512(1);
  CalibrationRequest r;
  r.linear = false;
  r.amplitude = 10.0f;
  r.centre = 0.0f;
  const CalibrationOutcome o = calibrate(*s, r);
  ASSERT_EQ(o.status, CalibrationStatus::kCalibrated);
  EXPECT_FALSE(o.modelInvalid);
  EXPECT_TRUE(s->flags.hasTmatrix);
  EXPECT_TRUE(s->flags.calibrated);
  EXPECT_FALSE(s->flags.linearScale);
  EXPECT_FLOAT_EQ(s->calibration.calAmplitude, 10.0f);
  // One period spans 512 channels: channel 128 is a quarter period and gives +10, channel 384
  // three quarters and gives -10.
  for (int j = 1; j <= 512; ++j)
    ASSERT_NEAR(s->calibration.velocity[static_cast<size_t>(j - 1)], 10.0 * std::sin(std::numbers::pi * j / 256.0), 2e-5 * 10.0)
        << j;
  EXPECT_NEAR(s->calibration.velocity[127], 10.0f, 1e-5f);
  EXPECT_NEAR(s->calibration.velocity[383], -10.0f, 1e-5f);
  // Amplitude and centre 0: not calibrated.
  r.amplitude = 0.0f;
  calibrate(*s, r);
  EXPECT_FALSE(s->flags.calibrated);
}

TEST(CalibrateOperation, NoSpectrumChangesNoCalibration) {
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    auto s = spectrumOf512(type);
    s->flags.hasSpectrum = false;
    // Starts opposite to the scale the option asks for, so the check below shows that the flag is
    // written even though the calibration is refused.
    s->flags.linearScale = type == 1;
    CalibrationRequest r;
    r.linear = type == 0;
    r.factor = 0.2f;
    r.amplitude = 10.0f;
    r.centre = 256.5f;
    const CalibrationOutcome o = calibrate(*s, r);
    EXPECT_EQ(o.status, CalibrationStatus::kNoSpectrum);
    EXPECT_EQ(o.message, "No spectrum");
    EXPECT_EQ(s->flags.linearScale, type == 0);  // follows option 17 all the same
    EXPECT_FLOAT_EQ(s->calibration.calFactor, 1.0f);
    EXPECT_FLOAT_EQ(s->calibration.calCentre, 0.0f);
    // Channel 10 keeps the velocity 10 of the starting scale, 1 mm/s per channel about 0; the
    // request would have changed it for either type.
    EXPECT_FLOAT_EQ(s->calibration.velocity[9], 10.0f);
    EXPECT_TRUE(s->flags.hasTmatrix);
  }
}

}  // namespace
}  // namespace qfv
