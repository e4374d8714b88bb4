#pragma once
// The two conventions of a fit's errors: scaled by the root of the reduced chi-square when
// that is above 1 (the fit report's, the default), or the statistical ones alone, which some
// laboratories quote.
#include "job/spectrum_job.h"

namespace qfv::batch {

// What the scaled errors are multiplied by to give the statistical ones: 1 / sqrt(reduced
// chi-square) when that is above 1, else 1.
double statisticalErrorFactor(const SpectrumOutcome& o);

// The outcome with the statistical errors: parameters, site areas and fractions, and the
// covariance.
SpectrumOutcome withStatisticalErrors(const SpectrumOutcome& o);

}  // namespace qfv::batch
