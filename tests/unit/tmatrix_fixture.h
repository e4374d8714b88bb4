#pragma once
// Shared by the T-matrix and parameter-entry tests: texts in the file layout, a model loaded
// as FIT F2 loads it, and a field-by-field comparison of models.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "fit/tmatrix_reader.h"
#include "tests/support/workspace.h"

namespace qfv::test {

// Lines ended with CR LF, as the program's text files hold them.
inline std::string dosLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

inline ReadScale currentScale() {
  return {calibration.calFactor, calibration.calCentre, spectrum.intensityMode};
}

// Reads the text into the working state and leaves its working copy in the workspace.
inline TmatrixRead loadModel(const Workspace& ws, const std::string& text) {
  BufferLines in(text);
  TmatrixRead r = readTmatrixText(in, fitModel, fitResult.freeCount, currentScale());
  std::string copy;
  for (const std::string& record : r.copy) copy += record + "\r\n";
  ws.write("%@%.TMX", copy);
  flags.hasTmatrix = r.status == TmatrixReadStatus::kOk;
  return r;
}

inline void expectSameModel(const FitModel& a, const FitModel& b) {
  EXPECT_EQ(a.curvatureConst, b.curvatureConst);
  EXPECT_EQ(a.hasCurvature, b.hasCurvature);
  EXPECT_EQ(a.curvatureCoef, b.curvatureCoef);
  EXPECT_EQ(a.slopeConst, b.slopeConst);
  EXPECT_EQ(a.hasSlope, b.hasSlope);
  EXPECT_EQ(a.slopeCoef, b.slopeCoef);
  EXPECT_EQ(a.baseLineConst, b.baseLineConst);
  EXPECT_EQ(a.hasBaseLine, b.hasBaseLine);
  EXPECT_EQ(a.baseLineCoef, b.baseLineCoef);
  EXPECT_EQ(a.ampParamCount, b.ampParamCount);
  EXPECT_EQ(a.posParamCount, b.posParamCount);
  EXPECT_EQ(a.widthParamCount, b.widthParamCount);
  EXPECT_EQ(a.lineCount, b.lineCount);
  EXPECT_TRUE(a.widthMatrix == b.widthMatrix);
  EXPECT_TRUE(a.positionMatrix == b.positionMatrix);
  EXPECT_TRUE(a.amplitudeMatrix == b.amplitudeMatrix);
  EXPECT_TRUE(a.widthConst == b.widthConst);
  EXPECT_TRUE(a.positionConst == b.positionConst);
  EXPECT_TRUE(a.amplitudeConst == b.amplitudeConst);
  EXPECT_EQ(a.tmatrixTitle, b.tmatrixTitle);
  EXPECT_TRUE(a.paramNames == b.paramNames);
}

}  // namespace qfv::test
