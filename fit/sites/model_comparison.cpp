#include "fit/sites/model_comparison.h"

#include <cmath>
#include <limits>

namespace qfv::sites {

Comparison compareFits(const std::vector<ComparedFit>& fits) {
  Comparison c;
  c.rows.resize(fits.size());
  double aic = std::numeric_limits<double>::infinity(), aicc = aic, bic = aic;
  for (size_t k = 0; k < fits.size(); ++k) {
    if (!fits[k].fitted) continue;
    aic = std::min(aic, fits[k].statistics.aic);
    aicc = std::min(aicc, fits[k].statistics.aicc);
    if (fits[k].statistics.bic < bic) {
      bic = fits[k].statistics.bic;
      c.preferred = static_cast<int>(k);
    }
  }
  for (size_t k = 0; k < fits.size(); ++k) {
    ComparisonRow& r = c.rows[k];
    const ComparedFit& f = fits[k];
    if (!f.fitted) {
      r.deltaAic = r.deltaAicc = r.deltaBic = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    r.deltaAic = f.statistics.aic - aic;
    r.deltaAicc = f.statistics.aicc - aicc;
    r.deltaBic = f.statistics.bic - bic;
    if (k == 0 || !fits[k - 1].fitted) continue;
    // F = (drop of chi-square per added value) / (chi-square per degree of freedom left).
    const ComparedFit& simpler = fits[k - 1];
    const double added = simpler.degreesOfFreedom - f.degreesOfFreedom;
    if (!(added > 0.0) || !(f.degreesOfFreedom > 0.0)) continue;
    const double drop = std::max(0.0, simpler.chiSquare - f.chiSquare);
    r.fProbability = fUpperTail(drop / added / (f.chiSquare / f.degreesOfFreedom), added, f.degreesOfFreedom);
  }
  double sumAic = 0.0, sumAicc = 0.0, sumBic = 0.0;
  for (size_t k = 0; k < fits.size(); ++k)
    if (fits[k].fitted) {
      sumAic += std::exp(-0.5 * c.rows[k].deltaAic);
      sumAicc += std::exp(-0.5 * c.rows[k].deltaAicc);
      sumBic += std::exp(-0.5 * c.rows[k].deltaBic);
    }
  for (size_t k = 0; k < fits.size(); ++k) {
    ComparisonRow& r = c.rows[k];
    const double none = std::numeric_limits<double>::quiet_NaN();
    r.aicWeight = fits[k].fitted ? std::exp(-0.5 * r.deltaAic) / sumAic : none;
    r.aiccWeight = fits[k].fitted ? std::exp(-0.5 * r.deltaAicc) / sumAicc : none;
    r.bicWeight = fits[k].fitted ? std::exp(-0.5 * r.deltaBic) / sumBic : none;
  }
  return c;
}

}  // namespace qfv::sites
