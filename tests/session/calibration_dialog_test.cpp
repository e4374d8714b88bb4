/*
 * Feeds scripted answers to calibrateVelocity and checks the global calibration, the flags and the
 * screen afterwards. Linear and sinusoidal scales are covered, the latter chosen by option 17, and
 * so is the case without a spectrum. Each test creates its session first and then calls current()
 * to set the starting state. That state includes marker values which reveal whether the dialog
 * rewrote the velocity table and the amplitude.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

// Channels are numbered from 1, so v(512) reads element 511.
float v(int i) { return calibration.velocity[static_cast<size_t>(i - 1)]; }

void current(float factor, float centre) {
  spectrum.channelCount = 512;
  flags.hasSpectrum = true;
  flags.calibrated = true;  // as the main loop sets it before the command
  calibration.calFactor = factor;
  calibration.calCentre = centre;
  calibration.calAmplitude = 3.0f;
  // No case produces -999, so finding it later proves that the table was left alone.
  calibration.velocity.fill(-999.0f);
}

TEST(LinearCalibration, AnswersTable) {
  struct Case {
    const char* what;
    float factor;  // before
    float centre;
    const char* keys;
    float newFactor;
    float newCentre;
    bool modelInvalid;
    bool calibrated;
    const char* shown;
  };
  // ENTER keeps the value on offer. Channels per velocity are inverted: 4 gives a factor of 1 / 4
  // = 0.25, which replaces the 0.2 typed before it. A refused answer is not asked again: one more
  // key ends the dialog with the old values kept. The warning about the centre takes an extra key,
  // but the value is still stored.
  const Case cases[] = {
      {"ENTER three times on the start-up values", 1.0f, 0.0f, "\n\n\nx", 1.0f, 0.0f, false, false, ""},
      {"ENTER three times on a calibration", 0.2f, 256.5f, "\n\n\nx", 0.2f, 256.5f, false, true, ""},
      {"a velocity per channel", 1.0f, 256.5f, "0.2\n\n\nx", 0.2f, 256.5f, true, true, ""},
      {"channels per velocity win", 1.0f, 256.5f, "0.2\n4\n\nx", 0.25f, 256.5f, true, true, ""},
      {"a new centre", 0.2f, 256.5f, "\n\n100\nx", 0.2f, 100.0f, true, true, ""},
      {"a centre before channel 0", 0.2f, 256.5f, "\n\n-3\nxy", 0.2f, -3.0f, true, true,
       " Warning!  Value may be wrong"},
      {"back to the identity", 0.2f, 256.5f, "1\n\n0\nx", 1.0f, 0.0f, true, false, ""},
      {"20000 mm/s per channel", 0.2f, 256.5f, "20000\nx", 0.2f, 256.5f, false, true, "Wrong input"},
      {"no number", 0.2f, 256.5f, "abc\nx", 0.2f, 256.5f, false, true, "Wrong input"},
      {"0 channels per mm/s", 0.2f, 256.5f, "\n0\nx", 0.2f, 256.5f, false, true, "Wrong input"},
      {"an unreadable centre", 0.2f, 256.5f, "\n\nabc\nx", 0.2f, 256.5f, false, true, "Wrong input"},
      {"a factor of 0 cannot be kept", 0.0f, 256.5f, "\nx", 0.0f, 256.5f, false, true, "Wrong input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Session s(c.keys);
    current(c.factor, c.centre);
    // Starts as the opposite of the expected result, so a call that never sets it fails.
    bool modelInvalid = !c.modelInvalid;
    calibrateVelocity(modelInvalid);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_TRUE(flags.linearScale);
    EXPECT_FLOAT_EQ(calibration.calFactor, c.newFactor);
    EXPECT_EQ(calibration.calCentre, c.newCentre);
    EXPECT_EQ(modelInvalid, c.modelInvalid);
    // Factor 1 with centre 0 is the identity and counts as uncalibrated, although current() set
    // the flag to true.
    EXPECT_EQ(flags.calibrated, c.calibrated);
    if (*c.shown) {
      EXPECT_TRUE(s.shows(c.shown));
    }
    // These two lines also check absence: a case that expects one message, or none, fails if the
    // other appears.
    EXPECT_EQ(s.shows("Warning!"), std::string(c.shown).find("Warning") != std::string::npos);
    EXPECT_EQ(s.shows("Wrong input"), std::string(c.shown) == "Wrong input");
    // With factor 0.2 and centre 100, v(512) is (512 - 100) * 0.2 = 82.4, and v(1) is the same.
    if (c.modelInvalid) {
      // The table was filled from the new values, mirrored about the middle.
      EXPECT_FLOAT_EQ(v(512), (512.0f - c.newCentre) * calibration.calFactor);
      EXPECT_EQ(v(1), v(512));
      EXPECT_EQ(calibration.calAmplitude, c.calibrated ? v(512) : 512.0f);
    } else {
      EXPECT_EQ(v(1), -999.0f);
      // 3 is the marker from current(). The identity sets the amplitude to 512 even when the table
      // is not refilled.
      EXPECT_EQ(calibration.calAmplitude, c.calibrated ? 3.0f : 512.0f);
    }
  }
}

TEST(LinearCalibration, PromptsShowTheCurrentValues) {
  test::Session s("0.2\n\n");
  current(1.0f, 256.5f);
  bool modelInvalid = false;
  // Two answers for three questions: the dialog stops at the third prompt with all three still on
  // the screen. The 5.0000 offered second is 1 / 0.2, taken from the answer just typed.
  EXPECT_THROW(calibrateVelocity(modelInvalid), ScriptExhausted);
  EXPECT_EQ(s.at(0, 1, 48), "MM/S per channel or        ENTER:    1.0000   ? ");
  EXPECT_EQ(s.at(0, 3, 47), " Channel per mm/s or      ENTER:    5.0000   ? ");
  EXPECT_EQ(s.at(0, 5, 47), " Zero-velocity channel or ENTER:   256.500   ? ");
  EXPECT_EQ(calibration.calFactor, 1.0f);  // nothing is stored before the last answer
}

TEST(SinusoidalCalibration, AnswersTable) {
  struct Case {
    const char* keys;
    float amplitude;
    float centre;
    bool calibrated;
  };
  const Case cases[] = {
      {"10\n0\n", 10.0f, 0.0f, true},
      {"\n\n", 0.0f, 0.0f, false},  // an empty line is 0.0 here
      {"abc\n10\nx\n5\n", 10.0f, 5.0f, true},
  };
  // Unlike the linear dialog, this one asks again after unreadable input: "abc" and "x" are passed
  // over, and 10 and 5 are taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    current(0.2f, 256.5f);
    profile.option(17) = 1;
    bool modelInvalid = true;
    calibrateVelocity(modelInvalid);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_FALSE(flags.linearScale);
    EXPECT_FALSE(modelInvalid);
    EXPECT_EQ(calibration.calFactor, 0.2f);
    EXPECT_EQ(calibration.calAmplitude, c.amplitude);
    EXPECT_EQ(calibration.calCentre, c.centre);
    EXPECT_EQ(flags.calibrated, c.calibrated);
    // The sine has a period of 512 channels, so it peaks a quarter period, 128 channels, after the
    // centre and reaches its minimum at 384. With amplitude 10 and centre 5, v(133) is 10 and
    // v(389) is -10.
    EXPECT_NEAR(v(128 + static_cast<int>(c.centre)), c.amplitude, 1e-4f);
    EXPECT_NEAR(v(384 + static_cast<int>(c.centre)), -c.amplitude, 1e-4f);
    EXPECT_EQ(s.at(0, 1, 32), " Sinusoidal velocity amlitude:  ");
    EXPECT_EQ(s.at(0, 3, 33), " Zero-velocity channel or ENTER: ");
  }
}

// The outputs are set even though nothing is calibrated: modelInvalid becomes false and
// linearScale follows option 17, while factor and table stay as they were.
TEST(Calibration, NoSpectrum) {
  test::Session s("x");
  current(0.2f, 256.5f);
  flags.hasSpectrum = false;
  profile.option(17) = 1;
  bool modelInvalid = true;
  calibrateVelocity(modelInvalid);
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_FALSE(modelInvalid);
  EXPECT_FALSE(flags.linearScale);
  EXPECT_EQ(s.row(1).substr(0, 11), "No spectrum");
  EXPECT_EQ(s.row(3).substr(0, 19), "Any key to continue");
  EXPECT_EQ(calibration.calFactor, 0.2f);
  EXPECT_EQ(v(1), -999.0f);
}

}  // namespace
}  // namespace qfv
