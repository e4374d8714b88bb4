#pragma once
// What a least-squares fit's chi-square and residuals say beyond the values: how probable the
// chi-square is, the information criteria that compare models, and the runs of the residuals.
#include <vector>

namespace qfv::sites {

struct FitStatistics {
  double channels = 0.0;      // weighted channels, n
  double fittedValues = 0.0;  // k: the determined free values and the histogram's effective number
  double chiSquareProbability = 0.0;  // P(chi2 >= observed) for the degrees of freedom
  // -2 ln L is chi-square up to a constant that the same spectrum shares between models.
  double aic = 0.0;   // chi2 + 2k
  double aicc = 0.0;  // aic + 2k(k + 1) / (n - k - 1)
  double bic = 0.0;   // chi2 + k ln n
  int runs = 0;       // runs of equal residual signs
  int positive = 0, negative = 0;
  double runsProbability = 1.0;  // two-sided, normal approximation of the Wald-Wolfowitz test
};

// The upper tail of the chi-square distribution: Q(dof / 2, chi2 / 2).
double chiSquareUpperTail(double chiSquare, double degreesOfFreedom);
// The upper tail of Fisher's F distribution with d1 and d2 degrees of freedom.
double fUpperTail(double f, double d1, double d2);

// The criteria for chi-square, k fitted values and n channels (AICc infinite when n <= k + 1).
void setInformationCriteria(FitStatistics& s, double chiSquare, double k, double n);
// The runs test on the signs of the weighted residuals (zero residuals and weights skipped).
void setRunsTest(FitStatistics& s, const std::vector<double>& residuals, const std::vector<double>& weights);

}  // namespace qfv::sites
