#pragma once
// Models fitted to one spectrum compared: chi-square and degrees of freedom, the information
// criteria against the best, and the F-test of each model against the one before it when it
// adds values to it (models given from the simplest, each nesting the one before).
#include <string>
#include <vector>

#include "fit/sites/fit_statistics.h"

namespace qfv::sites {

struct ComparedFit {
  std::string name;
  bool fitted = false;  // false: the fit failed; the row says nothing more
  double chiSquare = 0.0;
  double degreesOfFreedom = 0.0;
  FitStatistics statistics;
};

struct ComparisonRow {
  double deltaAic = 0.0, deltaAicc = 0.0, deltaBic = 0.0;  // against the least of each
  double fProbability = -1.0;  // the F-test's p against the row before; -1 when it does not apply
  // Akaike's weights, exp(-delta / 2) over their sum among the fitted models: the share of the
  // evidence for each model of the set; NaN for a model not fitted.
  double aicWeight = 0.0, aiccWeight = 0.0, bicWeight = 0.0;
};

struct Comparison {
  std::vector<ComparisonRow> rows;
  int preferred = -1;  // the least BIC among the fitted models
};

Comparison compareFits(const std::vector<ComparedFit>& fits);

}  // namespace qfv::sites
