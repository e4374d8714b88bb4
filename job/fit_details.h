#pragma once
// What a fit leaves beyond its values and errors: title, calibration, bounds, the covariance
// of the free parameters and the site areas. Collected in the worker from the job's session,
// carried to the parent as one line of JSON.
#include <cstdint>
#include <string>
#include <vector>

#include "fit/site_areas.h"
#include "state/state.h"

namespace qfv::batch {

// A distribution of a site model: its mean and standard deviation, and each bin's probability.
struct DistributionDetails {
  std::string site;
  std::string variable;  // "field" (tesla) or "splitting" (mm/s)
  double mean = 0.0, meanError = 0.0;
  double sigma = 0.0, sigmaError = 0.0;
  double area = 0.0, areaError = 0.0;
  std::vector<double> centres, probabilities, errors;  // histogram bins; empty for Gaussians
};

struct SpectrumDetails {
  bool present = false;  // false: the fit did not get as far
  std::string title;     // UTF-8
  std::string calibration = "none";  // "none", "linear" or "sinusoidal"
  double calFactor = 1.0;            // mm/s per channel
  double calCentre = 0.0;            // zero-velocity channel
  double calAmplitude = 0.0;         // velocity amplitude of a sinusoidal scale
  int32_t fitFirst = 0;
  int32_t fitLast = 0;
  int32_t degreesOfFreedom = 0;
  bool intensityMode = false;
  std::string areaUnit;          // unit of the site areas
  std::vector<int> freeFull;     // full index of each free parameter, in matrix order
  std::vector<double> covariance;  // of the free parameters, row-major
  std::vector<SiteArea> sites;
  std::string method;  // the optimiser of a site model; empty for the T-matrix fit
  std::vector<DistributionDetails> distributions;
};

// The details of the fit just ended in session s; asRead is the model as the T-matrix reader
// left it (every parameter a column), velocityPerChannel the scale it used, values the
// parameter values by full index.
SpectrumDetails collectDetails(Session& s, const FitModel& asRead, float velocityPerChannel,
                               const std::vector<float>& values);

// The covariance of the free parameters the fit left, with the errors it printed: twice the
// inverse of the normal matrix, times the reduced chi-square when that is at least 1.
std::vector<double> freeCovariance(const FitResult& result, bool correlationNormalised);

// The correlation matrix of a covariance of order n (NaN where a variance is not positive).
std::vector<double> correlationOf(const std::vector<double>& covariance, size_t n);

std::string encodeDetails(const SpectrumDetails& details);
bool decodeDetails(const std::string& text, SpectrumDetails& details);

}  // namespace qfv::batch
