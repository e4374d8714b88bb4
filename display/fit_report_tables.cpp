// The parameter table, the fixed parameters, the correlation matrix and the strong
// correlations of the report.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "state/state.h"
#include "display/report_output.h"
#include "fit/normal_equations.h"

namespace qfv {

namespace {

// The clamp keeps the loops over names, values and matrix inside their arrays; a negative count
// gives no rows.
int32_t freeParams(const FitResult& fitResult) { return std::clamp(fitResult.freeCount, 0, kMaxParams); }

}  // namespace

void writeParameters(ReportOutput& out) {
  const Session& s = out.session();
  const FitResult& fitResult = s.fitResult;
  const FitModel& fitModel = s.fitModel;
  const StateFlags& flags = s.flags;
  out.write("(/,' T-matrix:  ',A64)", {s.profile.tmatrixFileName.str()});
  const std::string title = fitModel.tmatrixTitle.str();
  if (flags.fitDone)
    out.write("(/,2X,A72,/,/,' Parameter',22X,' Value',14X,' Error',/)", {title});
  else
    out.write("(/,2X,A72,/,/,' Parameter',22X,' Value',/)", {title});

  const int32_t n = freeParams(fitResult);
  for (int32_t k = 1; k <= n; ++k) {
    const std::string name = fitModel.paramNames[k - 1].str();
    const float value = fitResult.paramValues[k - 1];
    // The error of parameter k is kept in the matrix's column kNormalColumns, in the parameter's
    // own row. It is printed only after a fit.
    const float error = fitResult.normalMatrix[FitResult::nm(k, kNormalColumns)];
    if (flags.fitDone && std::isfinite(error))
      out.write("(2X,A20,F18.5,2X,F16.5)", {name, value, error});
    else if (flags.fitDone)  // an error the fit could not give is shown as a value that does not fit
      out.write("(2X,A20,F18.5,2X,A16)", {name, value, std::string(16, '*')});
    else
      out.write("(2X,A20,F18.5)", {name, value});
  }

  // Without fixed parameters the section is left out, heading included.
  const int32_t fixed = std::clamp(fitResult.fixedCount, 0, kMaxParams);
  if (fixed == 0) return;
  out.write("(/,' Fixed parameter(s):',/)");
  // The m-th fixed value is stored at entry maxParams + 1 - m, from the end of the list.
  const int32_t top = fitModel.maxParams >= 1 && fitModel.maxParams <= kMaxParams ? fitModel.maxParams : kMaxParams;
  // Names run forward while values run backward: with top at 20, the first fixed name goes with
  // entry 20 and the second with entry 19.
  for (int32_t k = 1; k <= fixed; ++k) {
    const int32_t entry = top + 1 - k;
    // More fixed parameters than top would take the entry below 1; those show 0.0 instead of
    // reading before the array.
    const float value = entry >= 1 ? fitResult.paramValues[entry - 1] : 0.0f;
    out.write("(2X,A20,F18.5)", {fitResult.fixedNames[k - 1].str(), value});
  }
}

// The matrix is printed as the session holds it; the option picks heading and layout but
// normalizes nothing here. Option 1 gives the matrix and the list of strong pairs, a negative
// option the matrix alone, and other values just the list.
void writeCorrelations(ReportOutput& out) {
  const Session& s = out.session();
  const FitModel& fitModel = s.fitModel;
  auto matrixAt = [&s](int32_t row, int32_t column) { return s.fitResult.normalMatrix[FitResult::nm(row, column)]; };
  const int32_t n = freeParams(s.fitResult);
  const int32_t option = s.profile.option(Option::kCorrelationMatrix);
  const char* rowFormat = nullptr;
  if (option == 1) {
    out.write("(/,/,'     normalized  Correlation matrix',I4,' x ',I3,/,/)", {n, n});
    // A row longer than the format's repeat count runs on to further records, as Fortran formats
    // do: 25 parameters take lines of 10, 10 and 5 values.
    rowFormat = "(1X,10F7.3)";
  } else if (option < 0) {
    out.write("(/,/,' not normalized  Correlation matrix',I4,' x ',I3,/,/)", {n, n});
    // The file takes up to 100 values on a line, other destinations 13.
    rowFormat = out.destination() == ReportDestination::kFile ? "(3X,100F12.3)" : "(3X,13F12.3)";
  }
  if (rowFormat != nullptr) {
    std::vector<io::FormatItem> row;
    for (int32_t i = 1; i <= n; ++i) {
      row.clear();
      for (int32_t j = 1; j <= n; ++j) row.emplace_back(matrixAt(i, j));
      out.write(rowFormat, row);
    }
  }
  // The 0.5 limit below is meant for normalized coefficients, so it cannot be applied to this
  // matrix.
  if (option < 0) return;

  bool headed = false;
  // Walks the part above the diagonal, so a pair is listed once and no parameter is paired with
  // itself. Three parameters give (1,2), (1,3) and (2,3).
  for (int32_t i = 1; i < n; ++i) {
    for (int32_t j = i + 1; j <= n; ++j) {
      const float m = matrixAt(i, j);
      // Written as a negated test so that a NaN is skipped too. The size decides, so -0.8 is
      // listed with its sign, while exactly 0.5 is not.
      if (!(std::fabs(m) > 0.5f)) continue;
      // The heading waits for the first strong pair, so a report without one has no empty section.
      if (!headed) {
        out.write("(/,/,' Strong correlation between parameters:',/)");
        headed = true;
      }
      out.write("(2X,A20,4X,A20,F6.3)", {fitModel.paramNames[i - 1].str(), fitModel.paramNames[j - 1].str(), m});
    }
  }
}

}  // namespace qfv
