#pragma once
// What a fit reports of each distribution of a site model: its mean, standard deviation and
// area, a histogram's bins, and the density, each with its error from the fit's covariance.
#include <functional>
#include <utility>
#include <vector>

#include "fit/sites/site_fit.h"
#include "fit/sites/site_lines.h"
#include "fit/sites/site_model.h"

namespace qfv::sites {

// A derived quantity's derivative by the columns of makeColumnMap (the free values, then the
// histogram areas): (column, coefficient).
using ColumnTerms = std::vector<std::pair<int, double>>;

// Every distribution of the model at the values full and histogram areas amplitudes; smoothing
// is each site's penalty weight used, error gives a quantity's error from its derivative.
std::vector<DistributionResult> distributionResults(const SiteModel& model, const ColumnMap& map,
                                                    const std::vector<double>& full, const std::vector<double>& amplitudes,
                                                    const std::vector<double>& smoothing,
                                                    const std::function<double(const ColumnTerms&)>& error);

}  // namespace qfv::sites
