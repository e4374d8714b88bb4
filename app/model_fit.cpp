#include "app/model_fit.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/state.h"
#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"

namespace qfv::batch {

namespace {

std::string binName(const sites::Site& s, int k) {
  char text[64];
  std::snprintf(text, sizeof text, "%s.P(%g)", s.name.c_str(), s.binCentre(k));
  return text;
}

}  // namespace

std::string readModelFile(const std::string& path, sites::SiteModel& model) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read";
  std::ostringstream ss;
  ss << in.rdbuf();
  const sites::ModelRead r = sites::readModelText(ss.str());
  if (!r.ok) return path + (r.line > 0 ? ":" + std::to_string(r.line) : std::string()) + ": " + r.message;
  model = r.model;
  return {};
}

ModelQuantities modelQuantities(const sites::SiteModel& model) {
  ModelQuantities q;
  for (const sites::Parameter& p : model.parameters) q.names.push_back(p.name);
  for (const sites::Site& s : model.sites) {
    if (!sites::isDistribution(s.kind)) continue;
    for (const char* what : {".mean", ".sigma", ".area"}) q.names.push_back(s.name + what);
  }
  q.shownOnLine = q.names.size();
  for (const sites::Site& s : model.sites)
    if (s.form == sites::DistributionForm::kHistogram)
      for (int k = 0; k < s.bins; ++k) q.names.push_back(binName(s, k));
  return q;
}

std::string modelFitMethod(const sites::SiteModel& model) {
  return model.histogramBins() > 0
             ? "Levenberg-Marquardt with bounds, histogram areas by non-negative least squares in each step"
             : "Levenberg-Marquardt with bounds";
}

void fitModelToWorkingState(const sites::SiteModel& model, SpectrumOutcome& outcome) {
  fitModelToWorkingState(workingSession, model, outcome);
}

void fitModelToWorkingState(const Session& s, const sites::SiteModel& model, SpectrumOutcome& outcome) {
  const SpectrumData& spectrum = s.spectrum;
  const StateFlags& flags = s.flags;
  const Calibration& calibration = s.calibration;
  // The abscissa in mm/s: linear from the calibration (uncalibrated: the channel number), the
  // velocity table on a sinusoidal scale.
  const bool sinusoidal = flags.calibrated && !flags.linearScale;
  sites::ModelFitRequest request;
  const int32_t channels = spectrum.channelCount;
  for (int32_t n = spectrum.fitFirst; n <= spectrum.fitLast && n <= channels; ++n) {
    if (n < 1) continue;
    const size_t i = static_cast<size_t>(n - 1);
    const double c = spectrum.counts[i];
    double w = 0.0;
    if (flags.divided) {
      const double e = spectrum.counts[i + static_cast<size_t>(channels)];
      w = c > 0.0 && e != 0.0 ? 1.0 / (e * e) : 0.0;
    } else {
      w = c > 0.0 ? 1.0 / c : 0.0;
    }
    const double v = sinusoidal ? calibration.velocity[i]
                                : (n - static_cast<double>(calibration.calCentre)) * calibration.calFactor;
    request.velocity.push_back(v);
    request.counts.push_back(c);
    request.weights.push_back(w);
  }
  const sites::ModelFitOutcome r = sites::fitSiteModel(model, request);
  if (r.status == sites::ModelFitStatus::kFailed) {
    outcome.status = FitStatus::kError;
    outcome.message = r.message;
    return;
  }
  outcome.status = r.status == sites::ModelFitStatus::kConverged ? FitStatus::kConverged : FitStatus::kNotConverged;
  outcome.message = r.message;
  outcome.iterations = r.iterations;
  outcome.chiSquare = static_cast<float>(r.chiSquare);
  outcome.reducedChiSquare = static_cast<float>(r.reducedChiSquare);
  outcome.misfit = static_cast<float>(r.misfit);
  outcome.misfitError = static_cast<float>(r.misfitError);
  auto put = [&](double value, double error, bool fixed) {
    outcome.values.push_back(static_cast<float>(value));
    outcome.errors.push_back(fixed ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(error));
    outcome.fixed.push_back(fixed);
  };
  for (const sites::FittedValue& v : r.parameters) put(v.value, v.error, v.fixed);
  for (const sites::DistributionResult& d : r.distributions) {
    put(d.mean, d.meanError, false);
    put(d.sigma, d.sigmaError, false);
    put(d.area, d.areaError, false);
  }
  for (const sites::DistributionResult& d : r.distributions)
    for (const sites::BinValue& b : d.bins) put(b.probability, b.error, false);
}

}  // namespace qfv::batch
