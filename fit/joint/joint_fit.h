#pragma once
// The fit of a series of spectra as one least-squares problem: each spectrum keeps its own
// values, and the values of the whole series (shared values, the coefficients of laws of a
// metadata variable) are fitted to all of them at once, with one covariance over everything.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fit/joint/block_arrow.h"
#include "fit/joint/joint_model.h"
#include "fit/sites/site_fit.h"
#include "fit/sites/site_model.h"

namespace qfv::joint {

struct JointSpectrum {
  std::string name;
  // One entry a fitted channel, as a site-model fit takes them.
  std::vector<double> velocity, counts, weights;
  // The spectrum's metadata (name, value as written); a law takes its variable from here.
  std::vector<std::pair<std::string, std::string>> metadata;
  // Empty: the model's start values; else one a parameter of the model (its own values' starts).
  std::vector<double> start;
};

struct JointRequest {
  std::vector<JointSpectrum> spectra;
  int maxIterations = 200;
  int threads = 1;  // spectra evaluated at once
  // Asked before each pass over the spectra and every few spectra within one, from the
  // threads that evaluate them; true stops the fit.
  std::function<bool()> stop;
};

struct JointValueResult {
  std::string name;
  std::string parameter;  // the model's value it belongs to
  LawKind law = LawKind::kShared;
  std::string variable;
  double value = 0.0;
  double error = 0.0;  // NaN when undefined, 0 when fixed
  bool fixed = false;
};

struct JointSpectrumResult {
  std::string name;
  double chiSquare = 0.0;
  int weightedChannels = 0;
  // Its share of the joint degrees of freedom: its weighted channels less its own free values
  // and its share of the series' free values (they add up to the joint fit's).
  double degreesOfFreedom = 0.0;
  // Every value of the model for this spectrum, its error from the joint covariance.
  std::vector<sites::FittedValue> parameters;
  std::vector<sites::SiteAreaValue> sites;
  std::vector<double> curve;       // at each channel of the request
  std::vector<double> freeValues;  // of JointOutcome::model, for its curves
  std::vector<double> amplitudes;  // its histograms' bin areas, in the order of the sites
  // Each distribution's mean, sigma and area, a histogram's bins and the density, with errors.
  std::vector<sites::DistributionResult> distributions;
  std::vector<double> variable;    // each law's variable for this spectrum, in the order of the laws
};

enum class JointStatus { kConverged, kNotConverged, kStopped, kFailed };
// As the tables, the document and the Python result name it.
const char* jointStatusName(JointStatus s);

struct JointOutcome {
  JointStatus status = JointStatus::kFailed;
  std::string message;
  int iterations = 0;
  double chiSquare = 0.0, reducedChiSquare = 0.0;
  int degreesOfFreedom = 0;
  std::vector<JointValueResult> values;  // the series' values, in the order of the laws
  std::vector<JointSpectrumResult> spectra;
  // The site model each spectrum's freeValues belong to (its jointly fitted values made free).
  sites::SiteModel model;
  // The covariance of every free value (scaled as the errors are; a histogram's bins with their
  // penalty in the normal matrix): names[i] is "value" for the series' values, "spectrum: value"
  // for a spectrum's own ("spectrum: site.P(centre)" for its bins).
  std::vector<std::string> names;
  BlockArrowInverse covariance;
  double covarianceScale = 1.0;  // the factor the stored inverse is multiplied by
  bool covarianceDefined = false;
  // By variable, when the model has a histogram: a bin the solution left empty (it has no
  // spread of its own: its row and column are 0).
  std::vector<char> empty;
  double covarianceAt(int i, int j) const {
    if (!empty.empty() && (empty[static_cast<size_t>(i)] || empty[static_cast<size_t>(j)])) return 0.0;
    return covarianceScale * covariance.at(i, j);
  }
};

JointOutcome fitJoint(const sites::SiteModel& model, const JointLaws& laws, const JointRequest& request);

// A metadata value as a law takes it; false when it is no finite number.
bool metadataNumber(const std::string& text, double& value);

}  // namespace qfv::joint
