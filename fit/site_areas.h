#pragma once
// Sub-spectra ("sites") of a T-matrix and their absorption areas with errors: the lines tied
// together through amplitude-type parameters form one site. Pure computation, no I/O.
#include <string>
#include <vector>

#include "state/state.h"

namespace qfv {

struct SiteLines {
  std::string name;        // the names of its amplitude parameters, joined by " + "
  std::vector<int> lines;  // 1-based line numbers, ascending
  std::vector<int> amplitudeParams;  // 1-based columns of the amplitude T-matrix
};

// Groups the lines of a model as read (every parameter a column): two amplitude parameters
// that share a line belong to one site; a line without an amplitude parameter belongs to none.
std::vector<SiteLines> groupSites(const FitModel& model);

struct SiteArea {
  std::string name;
  double area = 0.0;
  double areaError = 0.0;
  double fraction = 0.0;  // of the sum of the areas of all sites
  double fractionError = 0.0;
  std::string label;  // what the legend and the documents show; empty: the name
};

struct SiteAreaRequest {
  const FitModel* model = nullptr;  // as read, every parameter a column
  std::vector<double> values;       // by full parameter index (1-based index k at k - 1)
  std::vector<int> freeFull;        // full index of each free parameter, in covariance order
  std::vector<double> covariance;   // freeFull.size() squared, row-major
  bool intensityMode = false;       // the amplitude is the area of a line
  double velocityPerChannel = 1.0;  // the scale the model was read with
};

// Areas in counts x (velocity units of the model) and fractions; the errors propagate the full
// covariance through the first derivatives. NaN errors where the covariance is not finite.
std::vector<SiteArea> siteAreas(const SiteAreaRequest& request, const std::vector<SiteLines>& sites);

}  // namespace qfv
