#include "job/model_fit.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include "display/figure_module.h"
#include "display/plot_file.h"
#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"
#include "io/input_file.h"
#include "io/unit.h"
#include "job/curves.h"
#include "job/figure_data.h"
#include "job/fit_export.h"
#include "job/number_text.h"
#include "platform/cp437.h"
#include "spectrum/calibration.h"
#include "state/state.h"

namespace qfv::batch {

namespace {

// "site.P(27.5)" for each bin, the site's name whole, the centres with as many digits as it
// takes to tell every bin apart (six at least, as %g writes them).
std::vector<std::string> binNames(const sites::Site& s) {
  std::vector<std::string> names;
  for (int digits = 6; digits <= 17; ++digits) {
    names.clear();
    std::set<std::string> seen;
    for (int k = 0; k < s.bins; ++k) {
      char centre[40];
      std::snprintf(centre, sizeof centre, "%.*g", digits, s.binCentre(k));
      names.push_back(s.name + ".P(" + centre + ")");
      seen.insert(names.back());
    }
    if (seen.size() == names.size()) break;
  }
  return names;
}

double channelError(const Session& session, int32_t n) {
  if (session.flags.divided) return session.spectrum.counts[static_cast<size_t>(n + session.spectrum.channelCount - 1)];
  const double c = session.spectrum.counts[static_cast<size_t>(n - 1)];
  return c > 0.0 ? std::sqrt(c) : 0.0;
}

// The fitted channels, first to last, as the request holds them.
struct Channels {
  int32_t first = 1, last = 0;
};

Channels fittedChannels(const Session& session) {
  return {std::max<int32_t>(1, session.spectrum.fitFirst), std::min<int32_t>(session.spectrum.fitLast, session.spectrum.channelCount)};
}

std::string distributionLabel(const sites::DistributionResult& d) {
  const bool field = std::string(d.variable) == "field";
  const char* unit = field ? " T" : " mm/s";
  return d.site + ": mean " + roundedValue(d.mean, d.meanError) + unit + ", \u03c3 " + roundedValue(d.sigma, d.sigmaError) +
         unit;
}

// The spectrum with the model and each site's lines over the fit range, as the T-matrix
// figures show them, and a panel a distribution.
Figure modelFigure(const Session& session, const sites::SiteModel& model, const sites::ModelFitOutcome& r, FigureYAxis yAxis) {
  Figure f;
  f.title = cp437ToUtf8(session.spectrum.title.trimmed());
  f.fileName = cp437ToUtf8(session.spectrum.fileName.trimmed());
  char text[96];
  std::snprintf(text, sizeof text, "\u03c7\u00b2 = %.2f (%.3f)", r.chiSquare, r.reducedChiSquare);
  f.chiSquareText = text;
  if (r.status == sites::ModelFitStatus::kNotConverged) f.notice = "not converged";
  const Channels ch = fittedChannels(session);
  if (ch.first > ch.last) return f;
  const bool sinusoidal = session.flags.calibrated && !session.flags.linearScale;
  // A sine runs one way only over part of its period; elsewhere the channels stay the axis.
  bool monotonic = true;
  if (sinusoidal) {
    bool rising = true, falling = true;
    for (int32_t n = ch.first; n < ch.last; ++n) {
      rising = rising && channelVelocity(session, n + 1) > channelVelocity(session, n);
      falling = falling && channelVelocity(session, n + 1) < channelVelocity(session, n);
    }
    monotonic = rising || falling;
  }
  const bool velocityAxis = session.flags.calibrated && monotonic;
  f.xLabel = velocityAxis ? "Velocity (mm/s)" : "Channel";

  std::vector<double> dataVelocity;
  for (int32_t n = ch.first; n <= ch.last; ++n) {
    const double c = session.spectrum.counts[static_cast<size_t>(n - 1)];
    const double e = channelError(session, n);
    // Channels without a count carry no weight in the fit either.
    if (!(c > 1.0E-9) || !(e > 0.0)) continue;
    const double x = velocityAxis ? channelVelocity(session, n) : n;
    f.data.push_back({x, c, e});
    f.residuals.push_back({x, (c - r.curve[static_cast<size_t>(n - ch.first)]) / e});
    dataVelocity.push_back(channelVelocity(session, n));
  }
  // Curve samples: four a channel on a linear scale, the channels themselves on a sine.
  std::vector<double> at, velocity;
  if (sinusoidal) {
    for (int32_t n = ch.first; n <= ch.last; ++n) {
      at.push_back(velocityAxis ? channelVelocity(session, n) : n);
      velocity.push_back(channelVelocity(session, n));
    }
  } else {
    constexpr int kSamplesPerChannel = 4;
    for (int32_t k = 0; k <= (ch.last - ch.first) * kSamplesPerChannel; ++k) {
      const double t = ch.first + static_cast<double>(k) / kSamplesPerChannel;
      const double v = linearVelocity(session.calibration, t);
      at.push_back(velocityAxis ? v : t);
      velocity.push_back(v);
    }
  }
  const sites::SiteCurves curves = sites::siteModelCurves(model, r.freeValues, r.amplitudes, velocity);
  for (const sites::Site& s : model.sites) f.sites.push_back({s.label.empty() ? s.name : s.label, {}});
  for (size_t i = 0; i < at.size(); ++i) {
    f.fit.push_back({at[i], curves.model[i]});
    f.background.push_back({at[i], curves.background[i]});
    for (size_t k = 0; k < model.sites.size(); ++k) f.sites[k].curve.push_back({at[i], curves.background[i] + curves.sites[k][i]});
  }
  if (yAxis != FigureYAxis::kCounts) {
    const sites::SiteCurves atData = sites::siteModelCurves(model, r.freeValues, r.amplitudes, dataVelocity);
    relativeToBackground(f, std::vector<float>(atData.background.begin(), atData.background.end()), yAxis);
  }
  for (const sites::DistributionResult& d : r.distributions) {
    FigureDistribution fd;
    const bool field = std::string(d.variable) == "field";
    fd.name = distributionLabel(d);
    fd.xLabel = field ? "Hyperfine field (T)" : "Quadrupole splitting (mm/s)";
    fd.yLabel = field ? "P(B) (1/T)" : "P(\u0394) (s/mm)";
    fd.histogram = !d.bins.empty();
    for (size_t k = 0; k < model.sites.size(); ++k)
      if (model.sites[k].name == d.site) fd.colour = k;
    for (const sites::BinValue& b : d.density) fd.density.push_back({b.centre, b.probability, b.error});
    f.distributions.push_back(std::move(fd));
  }
  return f;
}

// The model, its background and each site at the velocity of every channel of the spectrum.
sites::SiteCurves channelCurves(const Session& session, const sites::SiteModel& model, const sites::ModelFitOutcome& r,
                                std::vector<double>& velocity) {
  for (int32_t n = 1; n <= session.spectrum.channelCount; ++n) velocity.push_back(channelVelocity(session, n));
  return sites::siteModelCurves(model, r.freeValues, r.amplitudes, velocity);
}

// The curves at every channel of the spectrum, as the T-matrix fit exports them.
std::string modelCurveTable(const Session& session, const sites::SiteModel& model, const sites::ModelFitOutcome& r) {
  std::vector<double> velocity;
  const sites::SiteCurves curves = channelCurves(session, model, r, velocity);
  std::vector<std::string> names;
  for (const sites::Site& s : model.sites) names.push_back(s.name);
  std::vector<CurveRow> rows;
  for (int32_t n = 1; n <= session.spectrum.channelCount; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    CurveRow row;
    row.channel = n;
    row.velocity = session.flags.calibrated ? velocity[i] : std::nan("");
    row.counts = session.spectrum.counts[i];
    row.error = channelError(session, n);
    row.model = curves.model[i];
    row.baseLine = curves.background[i];
    for (const std::vector<double>& s : curves.sites) row.sites.push_back(curves.background[i] + s[i]);
    rows.push_back(std::move(row));
  }
  return curveTableText(names, rows);
}

// Each distribution's density (per tesla, or per mm/s) and, for a histogram, each bin's probability.
std::string distributionTable(const sites::ModelFitOutcome& r) {
  auto number = [](double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", v);
    return std::isfinite(v) ? std::string(s) : std::string("nan");
  };
  std::string t = "site\tvariable\tvalue\tdensity\tdensity_error\tprobability\tprobability_error\n";
  for (const sites::DistributionResult& d : r.distributions)
    for (size_t k = 0; k < d.density.size(); ++k) {
      t += d.site + "\t" + d.variable + "\t" + number(d.density[k].centre) + "\t" + number(d.density[k].probability) +
           "\t" + number(d.density[k].error);
      if (k < d.bins.size()) t += "\t" + number(d.bins[k].probability) + "\t" + number(d.bins[k].error);
      else t += "\t\t";
      t += "\n";
    }
  return t;
}

SpectrumDetails modelDetails(const Session& session, const sites::SiteModel& model, const sites::ModelFitOutcome& r) {
  SpectrumDetails d;
  d.present = true;
  d.title = cp437ToUtf8(session.spectrum.title.trimmed());
  if (session.flags.calibrated) {
    d.calibration = session.flags.linearScale ? "linear" : "sinusoidal";
    d.calFactor = static_cast<double>(session.calibration.calFactor);
    d.calCentre = static_cast<double>(session.calibration.calCentre);
    d.calAmplitude = static_cast<double>(session.calibration.calAmplitude);
  }
  d.fitFirst = session.spectrum.fitFirst;
  d.fitLast = session.spectrum.fitLast;
  d.degreesOfFreedom = static_cast<int32_t>(std::lround(r.degreesOfFreedom));
  d.areaUnit = session.flags.calibrated ? "counts*mm/s" : "counts*channels";
  for (int p : r.freeParameters) d.freeFull.push_back(p + 1);
  d.covariance = r.covariance;
  for (size_t k = 0; k < r.sites.size(); ++k) {
    const sites::SiteAreaValue& s = r.sites[k];
    d.sites.push_back({s.name, s.area, s.areaError, s.fraction, s.fractionError, model.sites[k].label});
  }
  d.method = r.method;
  (void)model;
  for (const sites::DistributionResult& x : r.distributions) {
    DistributionDetails e;
    e.site = x.site;
    e.variable = x.variable;
    e.mean = x.mean, e.meanError = x.meanError;
    e.sigma = x.sigma, e.sigmaError = x.sigmaError;
    e.area = x.area, e.areaError = x.areaError;
    for (const sites::BinValue& b : x.bins) {
      e.centres.push_back(b.centre);
      e.probabilities.push_back(b.probability);
      e.errors.push_back(b.error);
    }
    d.distributions.push_back(std::move(e));
  }
  return d;
}

}  // namespace

std::string readModelFile(const std::string& path, sites::SiteModel& model) {
  std::string text;
  if (std::string why = io::readInputFile(path, io::InputKind::kModel, text); !why.empty()) return path + ": " + why;
  const sites::ModelRead r = sites::readModelText(text);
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
      for (std::string& name : binNames(s)) q.names.push_back(std::move(name));
  return q;
}

std::string fixModelValues(sites::SiteModel& model, const std::vector<int>& indices) {
  const size_t count = model.parameters.size();
  for (int index : indices) {
    if (index < 1 || static_cast<size_t>(index) > count)
      return "--fix " + std::to_string(index) + ": the model has " + std::to_string(count) +
             " values to fix (its distributions' means, sigmas, areas and bins follow from them)";
    sites::Parameter& p = model.parameters[static_cast<size_t>(index - 1)];
    if (p.tie >= 0)
      return "--fix " + std::to_string(index) + ": " + p.name + " is tied to " +
             model.parameters[static_cast<size_t>(p.tie)].name + "; fix that one";
    p.fixed = true;
  }
  bool free = model.histogramBins() > 0;
  for (const sites::Parameter& p : model.parameters) free = free || (!p.fixed && p.tie < 0);
  if (!free) return "--fix: at least one value must stay free to fit";
  return {};
}

std::string modelFitMethod(const sites::SiteModel& model) {
  return model.histogramBins() > 0
             ? "Levenberg-Marquardt with bounds, histogram areas by non-negative least squares in each step"
             : "Levenberg-Marquardt with bounds";
}

void fitSiteModel(const Session& session, const sites::SiteModel& model, const FitSettings& settings,
                  const std::string& spectrumPath, const std::vector<std::string>& start, SpectrumOutcome& outcome) {
  sites::ModelFitRequest request;
  const Channels ch = fittedChannels(session);
  for (int32_t n = ch.first; n <= ch.last; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    const double c = session.spectrum.counts[i];
    double w = 0.0;
    if (session.flags.divided) {
      const double e = session.spectrum.counts[i + static_cast<size_t>(session.spectrum.channelCount)];
      w = c > 0.0 && e != 0.0 ? 1.0 / (e * e) : 0.0;
    } else {
      w = c > 0.0 ? 1.0 / c : 0.0;
    }
    request.velocity.push_back(channelVelocity(session, n));
    request.counts.push_back(c);
    request.weights.push_back(w);
  }
  // A chain gives the values of the fit before, the derived ones after them.
  if (start.size() >= model.parameters.size())
    for (size_t k = 0; k < model.parameters.size(); ++k) request.start.push_back(std::strtod(start[k].c_str(), nullptr));
  request.stopRequested = settings.stopRequested;
  const sites::ModelFitOutcome r = sites::fitSiteModel(model, request);
  if (r.status == sites::ModelFitStatus::kFailed || r.status == sites::ModelFitStatus::kStopped) {
    outcome.status = FitStatus::kError;
    outcome.message = r.message;
    return;
  }
  outcome.status = r.status == sites::ModelFitStatus::kConverged ? FitStatus::kConverged : FitStatus::kNotConverged;
  outcome.message = r.message;
  outcome.iterations = r.iterations;
  outcome.chiSquare = r.chiSquare;
  outcome.reducedChiSquare = r.reducedChiSquare;
  outcome.misfit = r.misfit;
  outcome.misfitError = r.misfitError;
  outcome.fitWarnings = r.warnings;
  auto put = [&](double value, double error, bool fixed) {
    outcome.values.push_back(value);
    outcome.errors.push_back(fixed ? std::numeric_limits<double>::quiet_NaN() : error);
    outcome.fixed.push_back(fixed);
  };
  for (const sites::FittedValue& v : r.parameters) put(v.value, v.error, v.fixed);
  outcome.atBound.assign(outcome.values.size(), false);
  for (size_t k = 0; k < r.parameters.size(); ++k) outcome.atBound[k] = r.parameters[k].atBound;
  outcome.statistics = r.statistics;
  outcome.statisticsKnown = true;
  if (settings.bootstrapCopies > 0 && r.status == sites::ModelFitStatus::kConverged) {
    sites::BootstrapRequest b;
    b.kind = settings.residualBootstrap ? sites::BootstrapKind::kResidual : sites::BootstrapKind::kParametric;
    b.copies = settings.bootstrapCopies;
    b.jobs = settings.bootstrapJobs;
    b.stopRequested = settings.stopRequested;
    const sites::BootstrapOutcome o = sites::bootstrapSiteModel(model, request, r, b);
    outcome.bootstrapMethod = settings.residualBootstrap ? "residual bootstrap" : "parametric bootstrap";
    outcome.bootstrapCopies = o.copies;
    outcome.bootstrapFailed = o.failed;
    outcome.bootstrap = o.spreads;
  }
  if (!settings.likelihoodProfile.empty() && r.status == sites::ModelFitStatus::kConverged)
    for (size_t k = 0; k < model.parameters.size(); ++k)
      if (model.parameters[k].name == settings.likelihoodProfile)
        outcome.likelihoodProfile = std::make_shared<const sites::ProfileOutcome>(
            sites::profileSiteModel(model, request, r, static_cast<int>(k), settings.stopRequested));
  for (const sites::DistributionResult& d : r.distributions) {
    put(d.mean, d.meanError, false);
    put(d.sigma, d.sigmaError, false);
    put(d.area, d.areaError, false);
  }
  for (const sites::DistributionResult& d : r.distributions)
    for (const sites::BinValue& b : d.bins) put(b.probability, b.error, false);
  outcome.details = modelDetails(session, model, r);
  if (settings.keepCurves) {
    // As a T-matrix fit keeps them: each site's lines on the background.
    std::vector<double> velocity;
    const sites::SiteCurves c = channelCurves(session, model, r, velocity);
    outcome.curves.model.assign(c.model.begin(), c.model.end());
    outcome.curves.background.assign(c.background.begin(), c.background.end());
    for (const std::vector<double>& site : c.sites) {
      std::vector<float>& lines = outcome.curves.sites.emplace_back();
      for (size_t i = 0; i < site.size(); ++i) lines.push_back(static_cast<float>(c.background[i] + site[i]));
    }
  }

  std::shared_ptr<const Figure> figure;
  const std::string failed = writeModelFitFiles(session, model, settings, spectrumPath, r, settings.keepFigure ? &figure : nullptr);
  if (settings.keepFigure) outcome.figure = figure;
  if (!failed.empty()) {
    outcome.status = FitStatus::kError;
    outcome.message = failed;
  }
}

std::string writeModelFitFiles(const Session& session, const sites::SiteModel& model, const FitSettings& settings,
                               const std::string& spectrumPath, const sites::ModelFitOutcome& r,
                               std::shared_ptr<const Figure>* kept) {
  namespace fs = std::filesystem;
  const std::string stem = fileStem(fs::path(spectrumPath).filename().string());
  std::shared_ptr<const Figure> figure;
  if (!settings.plotDir.empty() || kept) {
    Figure drawn = modelFigure(session, model, r, settings.yAxis);
    drawn.page = settings.figurePage;
    figure = std::make_shared<const Figure>(std::move(drawn));
  }
  if (kept) *kept = figure;
  if (!settings.plotDir.empty()) {
    std::string error;
    const bool written =
        settings.figureDataDir.empty()
            ? writeFigureFilesFromModule(*figure, (fs::path(settings.plotDir) / stem).string(), error, settings.plotFormats)
            : saveFigureData(*figure, (fs::path(settings.figureDataDir) / (stem + ".fig")).string(), error);
    if (!written) return error;
  }
  if (!settings.exportDir.empty()) {
    const std::string path = (fs::path(settings.exportDir) / (stem + ".tsv")).string();
    const std::string distributions = (fs::path(settings.exportDir) / (stem + "-distribution.tsv")).string();
    if (!io::replaceFileAtomically(path, modelCurveTable(session, model, r), io::LinkRule::kReplace)) return path + ": cannot be written";
    if (!r.distributions.empty() && !io::replaceFileAtomically(distributions, distributionTable(r), io::LinkRule::kReplace))
      return distributions + ": cannot be written";
  }
  return {};
}

}  // namespace qfv::batch
