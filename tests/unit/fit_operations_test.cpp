// The T-matrix and parameter entry operations on sessions of their own: one parsed T-matrix
// given to sessions of different calibrations, and the start values and fixed parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fit/fit_operations.h"
#include "dialogs/working_forms.h"
#include "tests/support/operation_fixtures.h"

namespace qfv {
namespace {

// The demo sextet as its file gives it, in mm/s: lines 1..6 of each column.
constexpr float kAmplitudes[6] = {3, 2, 1, 1, 2, 3};
constexpr float kFieldCoefficients[6] = {-0.16146968f, -0.09343939f, -0.02540909f,
                                         0.02540909f,  0.09343939f,  0.16146968f};
constexpr float kQuadrupole[6] = {1, -1, -1, -1, -1, 1};

std::unique_ptr<Session> calibratedSession(float factor, float centre, bool intensity) {
  auto s = test::freshSession({{3, intensity ? 1 : 0}});
  s->calibration.calFactor = factor;
  s->calibration.calCentre = centre;
  s->flags.hasSpectrum = true;
  return s;
}

// A model kept from one session is taken by the next only on the same scale and from the same
// parse: every other session gets the model a conversion of its own gives, byte for byte.
TEST(TmatrixOperation, KeptModelTakenOnlyForTheSameScaleAndParse) {
  const ParsedTmatrix parsed = test::parseTmatrixFile();
  const ParsedTmatrix again = test::parseTmatrixFile();
  struct Case {
    const ParsedTmatrix* tmatrix;
    float factor, centre;
    bool intensity;
  };
  const Case cases[] = {{&parsed, 0.03125f, 256.5f, false}, {&parsed, 0.03125f, 256.5f, false},
                        {&parsed, 0.03125f, 256.5f, true},  {&parsed, 0.03125f, 200.0f, true},
                        {&parsed, 0.1f, 200.0f, true},      {&again, 0.1f, 200.0f, true},
                        {&parsed, 0.03125f, 256.5f, false}};
  ConvertedModel kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.factor) + " " + std::to_string(c.centre) + (c.intensity ? " intensities" : ""));
    const auto fresh = calibratedSession(c.factor, c.centre, c.intensity);
    const auto reused = calibratedSession(c.factor, c.centre, c.intensity);
    ASSERT_TRUE(applyTmatrix(*fresh, *c.tmatrix).ok);
    ASSERT_TRUE(applyTmatrix(*reused, *c.tmatrix, kept).ok);
    EXPECT_EQ(std::memcmp(&fresh->fitModel, &reused->fitModel, sizeof(FitModel)), 0);
    EXPECT_EQ(std::memcmp(&fresh->fitModel, &kept.model, sizeof(FitModel)), 0);
    EXPECT_EQ(kept.tmatrixSerial, c.tmatrix->serial);
  }
  EXPECT_NE(parsed.serial, again.serial);
}

TEST(TmatrixOperation, ParsedOnceEachSessionGetsItsOwnChannelUnits) {
  const ParsedTmatrix parsed = test::parseTmatrixFile();
  ASSERT_EQ(parsed.status, TmatrixReadStatus::kOk);
  EXPECT_EQ(parsed.freeCount, 6);

  struct Case {
    const char* name;
    float factor, centre;
    bool intensity;
  };
  const Case cases[] = {{"0.03125 mm/s about 256.5, amplitudes", 0.03125f, 256.5f, false},
                        {"0.1 mm/s about 100, intensities", 0.1f, 100.0f, true}};
  std::vector<std::unique_ptr<Session>> sessions;
  for (const Case& c : cases) sessions.push_back(calibratedSession(c.factor, c.centre, c.intensity));
  // Both first, then checked: the second application must not disturb the first session.
  for (auto& s : sessions) {
    s->flags.hasParameters = true;
    const TmatrixOutcome o = applyTmatrix(*s, parsed);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.messages.size(), 8u);
    EXPECT_EQ(o.messages[0], " ");
    EXPECT_EQ(o.messages[1], " " + s->fitModel.tmatrixTitle.str());
    EXPECT_EQ(o.messages[2].substr(0, 11), "  Base line");
    EXPECT_EQ(o.messages[7].substr(0, 12), "  Line width");
  }
  for (size_t n = 0; n < sessions.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    const Session& s = *sessions[n];
    const FitModel& m = s.fitModel;
    const float f = c.factor;
    EXPECT_TRUE(s.flags.hasTmatrix);
    EXPECT_FALSE(s.flags.hasParameters);
    EXPECT_EQ(s.fitResult.freeCount, 6);
    EXPECT_EQ(s.profile.tmatrixFileName.trimmed(), "FESEXT.TM");
    EXPECT_EQ(m.tmatrixTitle.trimmed(), "Alpha-iron sextet: Isomer shift, Hyperfine field (T), Quadrupole shift");
    EXPECT_EQ(m.lineCount, 6);
    EXPECT_EQ(m.hasBaseLine, 1);
    EXPECT_FLOAT_EQ(m.baseLineCoef, 1.0f);  // counts in either unit
    for (int i = 1; i <= 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FLOAT_EQ(m.amplitudeMatrix[FitModel::at(i, 1)], c.intensity ? kAmplitudes[i - 1] / f : kAmplitudes[i - 1]);
      EXPECT_FLOAT_EQ(m.positionMatrix[FitModel::at(i, 1)], 1.0f / f);
      EXPECT_FLOAT_EQ(m.positionMatrix[FitModel::at(i, 2)], kFieldCoefficients[i - 1] / f);
      EXPECT_FLOAT_EQ(m.positionMatrix[FitModel::at(i, 3)], kQuadrupole[i - 1] / f);
      EXPECT_FLOAT_EQ(m.widthMatrix[FitModel::at(i, 1)], 1.0f / f);
      EXPECT_FLOAT_EQ(m.positionConst[i - 1], c.centre);
      EXPECT_FLOAT_EQ(m.amplitudeConst[i - 1], 0.0f);
      EXPECT_FLOAT_EQ(m.widthConst[i - 1], 0.0f);
    }
  }
  // The parsed model itself stays in the file's units.
  EXPECT_FLOAT_EQ(parsed.model->positionMatrix[FitModel::at(1, 2)], kFieldCoefficients[0]);
}

TEST(TmatrixOperation, AFileThatDoesNotReadLeavesNoTmatrix) {
  const std::string good = test::demoFile("TM/FESEXT.TM");
  std::string badHeader = good;
  badHeader.replace(0, 2, "101");  // more lines than a model holds
  const size_t field = good.find("\nHyperfine field");  // the name line, not the title
  std::string notANumber = good;
  notANumber.replace(good.find('\n', field + 1) + 1, 12, "  abc       ");
  struct Case {
    const char* name;
    std::string text;
    TmatrixReadStatus status;
    bool numberMissing;
    const char* message;
  };
  const Case cases[] = {
      {"a header a model cannot hold", badHeader, TmatrixReadStatus::kBadInput, false, "  BAD INPUT"},
      {"cut after the title", good.substr(0, good.find("Base line")), TmatrixReadStatus::kFormatError, false,
       "  T-matrix format error"},
      {"a coefficient that is not a number", notANumber, TmatrixReadStatus::kFormatError, true,
       "  T-matrix format error"},
      {"empty", "", TmatrixReadStatus::kFormatError, false, "  T-matrix format error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedTmatrix parsed = parseTmatrix(c.text, "BAD.TM");
    EXPECT_EQ(parsed.status, c.status);
    EXPECT_EQ(parsed.numberMissing, c.numberMissing);
    auto s = calibratedSession(0.05f, 256.5f, false);
    ASSERT_TRUE(applyTmatrix(*s, test::parseTmatrixFile()).ok);
    const TmatrixOutcome o = applyTmatrix(*s, parsed);
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0], c.message);
    EXPECT_FALSE(s->flags.hasTmatrix);
    EXPECT_EQ(s->profile.tmatrixFileName.trimmed(), "FESEXT.TM");
  }
}

class ParameterOperation : public testing::Test {
 protected:
  ParameterOperation() : s(calibratedSession(0.05f, 256.5f, false)) {
    s->spectrum.channelCount = 512;
    s->spectrum.fitFirst = 6;
    s->spectrum.fitLast = 507;
    for (int n = 1; n <= 512; ++n) s->spectrum.counts[static_cast<size_t>(n - 1)] = 1000.0f + static_cast<float>(n);
    EXPECT_TRUE(applyTmatrix(*s, tmatrix).ok);
  }
  ParameterOutcome enter(const std::vector<float>& start, const std::vector<int32_t>& fix = {}) {
    ParameterRequest r;
    r.start = start;
    r.fix = fix;
    return enterParameters(*s, tmatrix, r);
  }

  const ParsedTmatrix tmatrix = test::parseTmatrixFile();
  std::unique_ptr<Session> s;
  const std::vector<float> start = {1.0E6f, 2.0E4f, 0.3f, 33.0f, 0.05f, 0.25f};
};

TEST_F(ParameterOperation, StartValuesWithNothingFixed) {
  s->flags.fitDone = true;
  s->fitResult.state.iterationCount = 4;
  const ParameterOutcome o = enter(start);
  ASSERT_EQ(o.status, ParameterStatus::kEntered) << o.message;
  const FitResult& r = s->fitResult;
  EXPECT_EQ(r.freeCount, 6);
  EXPECT_EQ(r.fixedCount, 0);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(r.paramIndex[static_cast<size_t>(k - 1)], k);
    EXPECT_FLOAT_EQ(r.paramValues[static_cast<size_t>(k - 1)], start[static_cast<size_t>(k - 1)]);
  }
  EXPECT_TRUE(s->flags.hasParameters);
  EXPECT_FALSE(s->flags.fitDone);
  EXPECT_EQ(r.state.iterationCount, 0);
}

TEST_F(ParameterOperation, FixedParametersKeepTheirStartValuesAndBecomeConstants) {
  const ParameterOutcome o = enter(start, {5, 3});  // in any order
  ASSERT_EQ(o.status, ParameterStatus::kEntered) << o.message;
  const FitResult& r = s->fitResult;
  const FitModel& m = s->fitModel;
  ASSERT_EQ(r.freeCount, 4);
  ASSERT_EQ(r.fixedCount, 2);
  const int32_t freeIndices[4] = {1, 2, 4, 6};
  const char* freeNames[4] = {"Base line", "Amplitude", "Hyperfine field", "Line width"};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(r.paramIndex[static_cast<size_t>(k - 1)], freeIndices[k - 1]);
    EXPECT_FLOAT_EQ(r.paramValues[static_cast<size_t>(k - 1)], start[static_cast<size_t>(freeIndices[k - 1] - 1)]);
    EXPECT_EQ(m.paramNames[static_cast<size_t>(k - 1)].trimmed(), freeNames[k - 1]);
  }
  // The m-th fixed parameter at entry 124 - m.
  EXPECT_EQ(r.paramIndex[kMaxParams - 1], 3);
  EXPECT_EQ(r.paramIndex[kMaxParams - 2], 5);
  EXPECT_FLOAT_EQ(r.paramValues[kMaxParams - 1], 0.3f);
  EXPECT_FLOAT_EQ(r.paramValues[kMaxParams - 2], 0.05f);
  EXPECT_EQ(r.fixedNames[0].trimmed(), "Isomer shift");
  EXPECT_EQ(r.fixedNames[1].trimmed(), "Quadrupole shift");
  // The model keeps the field as its only position parameter; shift and quadrupole shift
  // now place the lines as constants, in channels from the zero-velocity channel.
  EXPECT_EQ(m.posParamCount, 1);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_FLOAT_EQ(m.positionMatrix[FitModel::at(i, 1)], kFieldCoefficients[i - 1] / 0.05f) << i;
    EXPECT_NEAR(m.positionConst[i - 1], 256.5f + (0.3f + 0.05f * kQuadrupole[i - 1]) / 0.05f, 1e-3f) << i;
  }
}

TEST_F(ParameterOperation, RequestsThatDoNotSuitTheTmatrixAreRefused) {
  struct Case {
    const char* name;
    std::vector<float> start;
    std::vector<int32_t> fix;
  };
  const Case cases[] = {
      {"five start values", {1.0E6f, 2.0E4f, 0.3f, 33.0f, 0.05f}, {}},
      {"seven start values", {1.0E6f, 2.0E4f, 0.3f, 33.0f, 0.05f, 0.25f, 1.0f}, {}},
      {"no start values", {}, {}},
      {"fixed parameter 0", start, {0}},
      {"fixed parameter 7", start, {7}},
      {"a parameter fixed twice", start, {2, 2}},
      {"more fixed than there are", start, {1, 2, 3, 4, 5, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->fitResult.paramValues.fill(-1.0f);
    const ParameterOutcome o = enter(c.start, c.fix);
    EXPECT_EQ(o.status, ParameterStatus::kBadRequest);
    EXPECT_EQ(o.message, "the request does not suit the 6 parameters of the T-matrix");
    EXPECT_FALSE(s->flags.hasParameters);
    EXPECT_EQ(s->fitResult.freeCount, 6);
    EXPECT_FLOAT_EQ(s->fitResult.paramValues[0], -1.0f);
  }
}

TEST_F(ParameterOperation, NoTmatrixOrACopyThatDoesNotRebuild) {
  s->flags.hasTmatrix = false;
  ParameterOutcome o = enter(start);
  EXPECT_EQ(o.status, ParameterStatus::kNoTmatrix);
  EXPECT_EQ(o.message, "NO T-MATRIX");
  EXPECT_FALSE(s->flags.hasParameters);

  s->flags.hasTmatrix = true;
  ParsedTmatrix cut = test::parseTmatrixFile();
  cut.copy.resize(12);  // the working copy ends in the amplitude column
  ParameterRequest r;
  r.start = start;
  o = enterParameters(*s, cut, r);
  EXPECT_EQ(o.status, ParameterStatus::kRebuildFailed);
  EXPECT_EQ(o.message, "%@%.TMX not found or erroneous");
  EXPECT_FALSE(s->flags.hasParameters);
}

TEST_F(ParameterOperation, RenormalisingTakesTheBaseLineFromTheEndsOfTheFitRange) {
  s->profile.option(Option::kRenormalise) = 1;
  s->spectrum.counts[6] = 0.0f;  // channel 7: an empty channel is passed over
  ASSERT_EQ(enter(start).status, ParameterStatus::kEntered);
  // Channels 6, 8, 9, 10, 11 and 503 .. 507 count 1000 + n.
  const float base = (5000.0f + 6 + 8 + 9 + 10 + 11 + 5000.0f + 503 + 504 + 505 + 506 + 507) / 10.0f;
  EXPECT_NEAR(s->fitResult.paramValues[0], base, 0.01f);
  EXPECT_NEAR(s->fitResult.paramValues[1], 2.0E4f * base / 1.0E6f, 0.01f);
  EXPECT_FLOAT_EQ(s->fitResult.paramValues[2], 0.3f);
}

}  // namespace
}  // namespace qfv
