#pragma once
// The fit of a site model to a spectrum: Levenberg-Marquardt over the non-linear values with
// their bounds, and for a histogram distribution its non-negative bin areas solved as a linear
// least-squares problem with a second-difference penalty at every trial step.
#include <functional>
#include <string>
#include <vector>

#include "fit/sites/fit_statistics.h"
#include "fit/sites/site_model.h"

namespace qfv::sites {

struct ModelFitRequest {
  // One entry a fitted channel.
  std::vector<double> velocity;  // mm/s
  std::vector<double> counts;
  std::vector<double> weights;  // 1 / variance; 0: the channel does not count
  int maxIterations = 200;
  // Empty: the model's start values; else a start value for every parameter of the model, of
  // which the free ones are taken (a fixed value stays, a tied one follows).
  std::vector<double> start;
  // Asked between steps and within long loops; yes ends the fit at once as kStopped.
  std::function<bool()> stopRequested;
};

enum class ModelFitStatus { kConverged, kNotConverged, kFailed, kStopped };

struct FittedValue {
  std::string name;
  double value = 0.0;
  double error = 0.0;  // NaN when undefined; 0 for a fixed value
  bool fixed = false;  // fixed, or tied to a fixed value
  bool tied = false;
  bool atBound = false;       // a free value that ended on its min or max
  bool undetermined = false;  // a free value the data do not determine (its error is NaN)
};

struct BinValue {
  double centre = 0.0;
  double probability = 0.0;
  double error = 0.0;
};

struct DistributionResult {
  std::string site;
  const char* variable = "";  // "field" (tesla) or "splitting" (mm/s)
  double mean = 0.0, meanError = 0.0;
  double sigma = 0.0, sigmaError = 0.0;
  double area = 0.0, areaError = 0.0;
  std::vector<BinValue> bins;  // histogram only
  double smoothing = 0.0;      // histogram: the penalty's weight used, chosen when automatic
  bool smoothingChosen = false;
  // The probability per unit of the variable with its error: at the bin centres of a
  // histogram, on a fine grid over the components of a sum of Gaussians.
  std::vector<BinValue> density;
};

// A site's area (counts x velocity unit, a distribution's its whole) and its share of all.
struct SiteAreaValue {
  std::string name;
  double area = 0.0, areaError = 0.0;
  double fraction = 0.0, fractionError = 0.0;
};

struct ModelFitOutcome {
  ModelFitStatus status = ModelFitStatus::kFailed;
  std::string message;
  std::string method;
  int iterations = 0;
  double chiSquare = 0.0;
  double reducedChiSquare = 0.0;
  double degreesOfFreedom = 0.0;  // channels less the effective number of fitted values
  double misfit = 0.0, misfitError = 0.0;  // per cent, as the T-matrix fit reports them
  FitStatistics statistics;
  // What a reader of the result must know: values on a bound or undetermined, an improbable
  // chi-square, a negative area. A fit with warnings may still have converged.
  std::vector<std::string> warnings;
  std::vector<FittedValue> parameters;  // every value of the model, in its order
  std::vector<DistributionResult> distributions;
  std::vector<double> curve;  // the model at each channel of the request
  std::vector<SiteAreaValue> sites;  // in the order of the model's sites
  std::vector<double> freeValues;    // the end point: the free values, then the histogram areas
  std::vector<double> amplitudes;
  // Covariance of the free values (histogram areas left out), scaled as the errors are.
  std::vector<int> freeParameters;  // parameter index of each, in matrix order
  std::vector<double> covariance;
};

ModelFitOutcome fitSiteModel(const SiteModel& model, const ModelFitRequest& request);

// The model and its parts at the given velocities for the free values and histogram areas
// given: the background, the whole model, and each site's lines (negative: absorption).
struct SiteCurves {
  std::vector<double> background, model;
  std::vector<std::vector<double>> sites;
};
SiteCurves siteModelCurves(const SiteModel& model, const std::vector<double>& freeValues,
                           const std::vector<double>& amplitudes, const std::vector<double>& velocity);

// The model at the given velocities for the model's start values and the histogram areas given.
std::vector<double> siteModelCurve(const SiteModel& model, const std::vector<double>& amplitudes,
                                   const std::vector<double>& velocity);

}  // namespace qfv::sites
