// The editor's operations on a session of their own, without the console: what they change,
// what they refuse, and that the interactive program's session is left alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "program/editor_commands.h"
#include "dialogs/working_forms.h"
#include "state/state.h"

namespace qfv {
namespace {

// A session of its own, kept off the stack (the records are large).
std::unique_ptr<Session> freshSession(int channels) {
  auto s = std::make_unique<Session>();
  initSession(*s);
  s->spectrum.channelCount = channels;
  for (int i = 1; i <= kMaxChannels; ++i) s->spectrum.counts[static_cast<size_t>(i - 1)] = static_cast<float>(i);
  s->spectrum.fitFirst = 6;
  s->spectrum.fitLast = channels - 5;
  s->spectrum.displayMin = -77.0f;
  s->spectrum.displayMax = -77.0f;
  return s;
}

float ch(const Session& s, int i) { return s.spectrum.counts[static_cast<size_t>(i - 1)]; }

class EditorOperations : public ::testing::Test {
 protected:
  // The working session is marked so that an operation reaching it shows.
  void SetUp() override {
    initWorkingState();
    workingSession.spectrum.counts.fill(-1.0f);
    workingSession.spectrum.channelCount = 512;
  }
  void TearDown() override {
    for (float c : workingSession.spectrum.counts) ASSERT_EQ(c, -1.0f) << "the working session was changed";
    EXPECT_EQ(workingSession.spectrum.channelCount, 512);
    EXPECT_FALSE(workingSession.flags.divided);
  }
};

TEST_F(EditorOperations, ZeroIntervalTakesOnlyAnIntervalInsideTheSpectrum) {
  struct Case {
    int first;
    int last;
    bool zeroed;
  };
  const Case cases[] = {{100, 102, true}, {1, 1, true},   {512, 512, true}, {1, 512, true},
                        {0, 5, false},    {5, 4, false},  {5, 513, false},  {513, 513, false},
                        {-3, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    auto s = freshSession(512);
    const ZeroIntervalOutcome out = zeroInterval(*s, {c.first, c.last});
    EXPECT_EQ(out.status, c.zeroed ? ZeroIntervalOutcome::Status::kZeroed
                                   : ZeroIntervalOutcome::Status::kOutsideSpectrum);
    for (int i = 1; i <= kMaxChannels; ++i) {
      const bool inside = c.zeroed && i >= c.first && i <= c.last;
      ASSERT_EQ(ch(*s, i), inside ? 0.0f : static_cast<float>(i)) << i;
    }
    // The display range follows a change only.
    if (c.zeroed) EXPECT_NE(s->spectrum.displayMax, -77.0f);
    else EXPECT_EQ(s->spectrum.displayMax, -77.0f);
  }
}

TEST_F(EditorOperations, CutOffEndKeepsTheCountAndBoundsByItsRule) {
  struct Case {
    int keep;
    CutOffEndOutcome::Status status;
    int count;
    int first;
    int last;
  };
  using St = CutOffEndOutcome::Status;
  const Case cases[] = {
      {400, St::kCut, 400, 6, 394},     {0, St::kCut, 512, 6, 506},      {512, St::kCut, 512, 6, 506},
      {30, St::kCut, 30, 6, 24},        {10, St::kCut, 10, 1, 4},  // bounds pulled below 1 fall back
      {600, St::kRefused, 512, 6, 507}, {513, St::kRefused, 512, 6, 507}, {-1, St::kRefused, 512, 6, 507},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    auto s = freshSession(512);
    s->spectrum.fitLast = 507;
    EXPECT_EQ(cutOffEnd(*s, {c.keep}).status, c.status);
    EXPECT_EQ(s->spectrum.channelCount, c.count);
    EXPECT_EQ(s->spectrum.fitFirst, c.first);
    EXPECT_EQ(s->spectrum.fitLast, c.last);
    EXPECT_EQ(ch(*s, 512), 512.0f);  // channels past the cut keep their contents
  }
}

TEST_F(EditorOperations, ReverseRoundsTheCentreAndRefusesOneOutsideTheSpectrum) {
  struct Case {
    float centre;
    int n;
    ReverseOutcome::Status status;
    float used;
  };
  using St = ReverseOutcome::Status;
  const Case cases[] = {
      {256.3f, 512, St::kReversed, 256.5f},  {256.25f, 512, St::kReversed, 256.5f},
      {256.2f, 512, St::kReversed, 256.0f},  {256.76f, 512, St::kReversed, 257.0f},
      {0.7f, 512, St::kReversed, 0.5f},      {512.5f, 512, St::kReversed, 512.5f},
      {0.2f, 512, St::kCentreOutside, 0.0f}, {513.0f, 512, St::kCentreOutside, 513.0f},
      {-40.0f, 512, St::kCentreOutside, -39.5f}, {5.0f, 0, St::kCentreOutside, 5.0f},
      {5.0f, kMaxChannels + 1, St::kTooLong, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre);
    auto s = freshSession(c.n);
    const ReverseOutcome out = reverseSpectrum(*s, {c.centre});
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.centreUsed, c.used);
    EXPECT_EQ(reversibleCentre(c.centre, c.n), c.status != St::kCentreOutside);
    if (c.status != St::kReversed) {
      for (int i = 1; i <= kMaxChannels; ++i) ASSERT_EQ(ch(*s, i), static_cast<float>(i)) << i;
    } else {
      // Channel x goes to 2v - x, taken into 1..N.
      int partnerOfOne = static_cast<int>(2.0f * c.used) - 1;
      while (partnerOfOne < 1) partnerOfOne += c.n;
      while (partnerOfOne > c.n) partnerOfOne -= c.n;
      EXPECT_EQ(ch(*s, 1), static_cast<float>(partnerOfOne));
    }
  }
}

TEST_F(EditorOperations, ReverseMovesTheErrorsOfADividedSpectrumWithTheirRatios) {
  auto s = freshSession(256);
  s->flags.divided = true;
  ASSERT_EQ(reverseSpectrum(*s, {100.5f}).status, ReverseOutcome::Status::kReversed);
  EXPECT_EQ(ch(*s, 1), 200.0f);
  EXPECT_EQ(ch(*s, 256 + 1), 256.0f + 200.0f);
  EXPECT_EQ(ch(*s, 513), 513.0f);  // nothing past the errors
}

TEST_F(EditorOperations, DivideGivesScaledRatiosAndItsMessages) {
  auto s = freshSession(40);
  for (int i = 1; i <= 20; ++i) {
    s->spectrum.counts[static_cast<size_t>(i - 1)] = 100.0f;
    s->spectrum.counts[static_cast<size_t>(20 + i - 1)] = 200.0f;
  }
  s->fitResult.state.iterationCount = 7;
  s->flags.corrected = true;
  const DivideOutcome out = divideDoubleSpectrum(*s);
  EXPECT_EQ(out.status, DivideOutcome::Status::kDivided);
  EXPECT_TRUE(out.scaled);
  EXPECT_EQ(out.messages, std::vector<std::string>{"  Spectrum has now been divided."});
  EXPECT_EQ(s->spectrum.channelCount, 20);
  EXPECT_EQ(s->spectrum.fitFirst, 6);
  EXPECT_EQ(s->spectrum.fitLast, 15);
  EXPECT_TRUE(s->flags.divided);
  EXPECT_FALSE(s->flags.corrected);
  EXPECT_EQ(s->fitResult.state.iterationCount, 0);
  EXPECT_EQ(ch(*s, 1), 1.0E6f);
  EXPECT_NEAR(ch(*s, 21), 0.0612372f * 2.0E6f, 0.5f);
  EXPECT_EQ(s->spectrum.displayMax, 1.0E6f);
}

TEST_F(EditorOperations, DivideRefusalsLeaveTheSpectrumAsItWas) {
  struct Case {
    const char* what;
    int count;
    bool divided;
    DivideOutcome::Status status;
    const char* message;
  };
  const Case cases[] = {
      {"one channel", 1, false, DivideOutcome::Status::kTooShort, " Spectrum too short to divide"},
      {"no channel", 0, false, DivideOutcome::Status::kTooShort, " Spectrum too short to divide"},
      {"divided already", 512, true, DivideOutcome::Status::kAlreadyDivided, " SPECTRUM HAS ALREADY BEEN DIVIDED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = freshSession(c.count);
    s->flags.divided = c.divided;
    const DivideOutcome out = divideDoubleSpectrum(*s);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(s->spectrum.channelCount, c.count);
    EXPECT_EQ(s->flags.divided, c.divided);
    for (int i = 1; i <= kMaxChannels; ++i) ASSERT_EQ(ch(*s, i), static_cast<float>(i)) << i;
  }
}

TEST_F(EditorOperations, DivideSaysWhenTheRatiosCannotBeScaled) {
  auto s = freshSession(20);  // ten channels a half: too few for the ends' mean
  const DivideOutcome out = divideDoubleSpectrum(*s);
  EXPECT_EQ(out.status, DivideOutcome::Status::kDivided);
  EXPECT_FALSE(out.scaled);
  EXPECT_EQ(out.messages, (std::vector<std::string>{"  Spectrum has now been divided.",
                                                    "  The ratio could not be scaled to a base line of 1.0E6."}));
  EXPECT_EQ(ch(*s, 1), 1.0f / 11.0f);
}

}  // namespace
}  // namespace qfv
