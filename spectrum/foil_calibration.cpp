#include "spectrum/foil_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "state/state.h"
#include "fit/line_table.h"
#include "fit/normal_equations.h"

namespace qfv {

namespace {

constexpr int kLines = 6;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSmoothingSigma = 1.5;  // channels
constexpr int kMinimumWindow = 3;        // a minimum is the lowest point this far either side
constexpr double kNoiseFactor = 5.0;     // depth and prominence in smoothed-noise units
constexpr int kMaxIterations = 100;
// A channel the fit leaves out (no counts, as a dead channel has): the line search leaves it out too.
constexpr float kEmptyCount = 1.0E-9f;

bool live(const std::vector<float>& c, int32_t i) { return c[static_cast<size_t>(i)] >= kEmptyCount; }

std::string fmt(const char* f, double v) {
  char s[64];
  std::snprintf(s, sizeof s, f, v);
  return s;
}

struct Minimum {
  int32_t channel = 0;
  double depth = 0;
  double halfWidth = 0;  // channels from the centre to half depth, averaged over both sides
};

// Gaussian smoothing inside [first, last] (0-based), renormalised at the ends.
std::vector<double> smoothed(const std::vector<float>& c, int32_t first, int32_t last, double& noiseGain) {
  const int reach = static_cast<int>(std::ceil(4 * kSmoothingSigma));
  std::vector<double> kernel(2 * reach + 1);
  double sum = 0;
  for (int k = -reach; k <= reach; ++k) sum += kernel[k + reach] = std::exp(-0.5 * k * k / (kSmoothingSigma * kSmoothingSigma));
  noiseGain = 0;
  for (double& k : kernel) {
    k /= sum;
    noiseGain += k * k;
  }
  noiseGain = std::sqrt(noiseGain);
  std::vector<double> s(c.size(), 0.0);
  for (int32_t i = first; i <= last; ++i) {
    double v = 0, w = 0;
    for (int k = -reach; k <= reach; ++k) {
      const int32_t j = i + k;
      if (j < first || j > last || !live(c, j)) continue;
      v += kernel[k + reach] * c[j];
      w += kernel[k + reach];
    }
    s[i] = w > 0 ? v / w : 0.0;
  }
  return s;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The noise of one channel from the second differences, robust against the lines: a
// second difference of white noise has 6 times its variance.
double channelNoise(const std::vector<float>& c, int32_t first, int32_t last) {
  std::vector<double> d;
  for (int32_t i = first + 1; i < last; ++i)
    if (live(c, i - 1) && live(c, i) && live(c, i + 1)) d.push_back(std::fabs(double(c[i + 1]) - 2.0 * c[i] + c[i - 1]));
  if (d.empty()) return 0;
  return 1.4826 * median(d) / std::sqrt(6.0);
}

// Local minima of the smoothed spectrum deeper and more prominent than the threshold,
// deepest first.
std::vector<Minimum> findMinima(const std::vector<double>& s, int32_t first, int32_t last, double base, double threshold) {
  std::vector<Minimum> found;
  for (int32_t i = first; i <= last; ++i) {
    bool lowest = true;
    for (int32_t j = std::max(first, i - kMinimumWindow); j <= std::min(last, i + kMinimumWindow) && lowest; ++j)
      if (s[j] < s[i] || (s[j] == s[i] && j < i)) lowest = false;
    if (!lowest || base - s[i] <= threshold) continue;
    // Prominence: the highest point on each side before the spectrum falls below this minimum.
    double leftTop = s[i], rightTop = s[i];
    for (int32_t j = i - 1; j >= first && s[j] >= s[i]; --j) leftTop = std::max(leftTop, s[j]);
    for (int32_t j = i + 1; j <= last && s[j] >= s[i]; ++j) rightTop = std::max(rightTop, s[j]);
    if (std::min(leftTop, rightTop) - s[i] <= threshold) continue;
    Minimum m;
    m.channel = i + 1;
    m.depth = base - s[i];
    const double half = s[i] + m.depth / 2;
    int32_t l = i, r = i;
    while (l > first && s[l] < half) --l;
    while (r < last && s[r] < half) ++r;
    m.halfWidth = std::max(0.5, 0.5 * (r - l));
    found.push_back(m);
  }
  std::sort(found.begin(), found.end(), [](const Minimum& a, const Minimum& b) { return a.depth > b.depth; });
  return found;
}

// Six free Lorentzians over a free base line, fitted by damped Gauss-Newton steps of the
// fit kernel with the fit driver's convergence rule and the cage on.
struct SextetFit {
  bool converged = false;
  std::string problem;
  double base = 0;
  std::array<double, kLines> depth{}, position{}, positionError{}, width{}, widthError{};
  float chiSquare = 0, reducedChiSquare = 0;
  int32_t iterations = 0;
};

SextetFit fitSextet(const std::vector<float>& counts, int32_t first, int32_t last, double base,
                    const std::vector<Minimum>& lines, const std::function<bool()>& stopRequested = {}) {
  SextetFit out;
  auto spectrum = std::make_unique<SpectrumData>();
  auto model = std::make_unique<FitModel>();
  auto result = std::make_unique<FitResult>();
  Calibration calibration;
  StateFlags flags;
  flags.calibrated = false;
  const int32_t n = static_cast<int32_t>(counts.size());
  std::copy(counts.begin(), counts.end(), spectrum->counts.begin());
  spectrum->channelCount = n;
  spectrum->fitFirst = first;
  spectrum->fitLast = last;
  spectrum->intensityMode = false;

  model->hasBaseLine = 1;
  model->baseLineCoef = 1.0f;
  model->lineCount = kLines;
  model->ampParamCount = model->posParamCount = model->widthParamCount = kLines;
  for (int i = 1; i <= kLines; ++i) {
    model->amplitudeMatrix[FitModel::at(i, i)] = 1.0f;
    model->positionMatrix[FitModel::at(i, i)] = 1.0f;
    model->widthMatrix[FitModel::at(i, i)] = 1.0f;
  }
  const int32_t freeCount = 1 + 3 * kLines;
  result->freeCount = freeCount;
  float* values = result->paramValues.data();
  values[0] = static_cast<float>(base);
  for (int i = 0; i < kLines; ++i) {
    values[1 + i] = static_cast<float>(lines[i].depth);
    values[1 + kLines + i] = static_cast<float>(lines[i].channel);
    values[1 + 2 * kLines + i] = static_cast<float>(2.0 * lines[i].halfWidth);
  }

  const FitInputs in{*spectrum, calibration, flags, *model};
  const ChannelSet set = makeChannelSet(first, last, 1);
  int32_t empty = 0;
  for (int32_t m = 0; m < set.count; ++m)
    if (spectrum->counts[set.channel(m) - 1] < 1.0E-9f) ++empty;
  const int32_t freedom = set.count - empty - freeCount;
  if (freedom <= 0) {
    out.problem = "too few channels to fit six lines";
    return out;
  }
  const float f = static_cast<float>(freedom);
  computeLineTable(*model, *result);
  float previous = chiSquarePass(in, result->lineTable, set).chiSquare;
  computeStepLimits(*model, *result);
  float delta[kMaxParams] = {};
  for (int it = 1; it <= kMaxIterations; ++it) {
    if (stopRequested && stopRequested()) {
      out.problem = "stopped";
      return out;
    }
    if (solveNormalEquations(in, *result, set, delta) != 0) {
      out.problem = "the normal equations of the six-line fit are singular";
      return out;
    }
    const float alpha = dampingFactor(delta, result->stepLimits.data(), freeCount, true);
    for (int k = 0; k < freeCount; ++k) values[k] += alpha * delta[k];
    computeLineTable(*model, *result);
    if (firstZeroWidthLine(*model, result->lineTable) != 0) {
      out.problem = "a line of the six-line fit lost its width";
      return out;
    }
    const float chi = chiSquarePass(in, result->lineTable, set).chiSquare;
    if (!std::isfinite(chi)) {
      out.problem = "the six-line fit ran away (chi-square not finite)";
      return out;
    }
    out.iterations = it;
    const float reduced = chi / f;
    const float s2 = std::max(1.0f, reduced);
    float rel = 0, sigma = 0;
    for (int k = 0; k < freeCount; ++k) {
      const float d = std::fabs(delta[k]);
      rel = std::fmax(rel, d / (result->stepLimits[k] + std::fabs(values[k])));
      sigma = std::fmax(sigma, d / std::sqrt(result->normalMatrix[FitResult::nm(k + 1, k + 1)]) / std::sqrt(s2));
    }
    const float drop = (previous - chi) / f;
    previous = chi;
    out.chiSquare = chi;
    out.reducedChiSquare = reduced;
    if (rel < 0.01f && drop < 0.02f && sigma < 0.2f) {
      out.converged = true;
      break;
    }
  }
  if (!out.converged) {
    out.problem = "the six-line fit did not converge in " + std::to_string(kMaxIterations) + " iterations";
    return out;
  }
  // The kernel's matrix is twice J^T W J, so the covariance is twice its inverse; a model
  // worse than the counting statistics widens the errors as the fit report does.
  const double scale = 2.0 * std::max(1.0, static_cast<double>(out.reducedChiSquare));
  auto error = [&](int k) { return std::sqrt(scale * result->normalMatrix[FitResult::nm(k + 1, k + 1)]); };
  out.base = values[0];
  for (int i = 0; i < kLines; ++i) {
    out.depth[i] = values[1 + i];
    out.position[i] = values[1 + kLines + i];
    out.positionError[i] = error(1 + kLines + i);
    out.width[i] = std::fabs(values[1 + 2 * kLines + i]);
    out.widthError[i] = error(1 + 2 * kLines + i);
  }
  return out;
}

// The fitted lines against the alpha-iron pattern: mirror pairs of like area with the inner
// pair the weakest, mirror gaps alike with the inner gap the smallest.
std::string patternProblem(const SextetFit& s) {
  std::array<double, kLines> area{};
  for (int i = 0; i < kLines; ++i) area[i] = s.depth[i] * s.width[i];
  for (int i = 0; i < kLines; ++i)
    if (!(s.depth[i] > 0)) return "line " + std::to_string(i + 1) + " is not a dip";
  auto text = [&] {
    std::string t = "areas";
    const double unit = std::min(area[2], area[3]);
    for (int i = 0; i < kLines; ++i) t += (i ? ":" : " ") + fmt("%.2f", area[i] / unit);
    t += ", gaps";
    for (int i = 0; i + 1 < kLines; ++i) t += (i ? ":" : " ") + fmt("%.1f", s.position[i + 1] - s.position[i]);
    return t + " channels";
  };
  const char* expected = " (an alpha-iron sextet has areas near 3:2:1:1:2:3, or 3:4:1:1:4:3 for a magnetised foil, "
                         "and its inner gap is the smallest)";
  for (int i = 0; i < 3; ++i) {
    const double a = area[i], b = area[kLines - 1 - i];
    if (std::max(a, b) > 1.6 * std::min(a, b)) return "the lines are not in the sextet pattern: " + text() + expected;
  }
  for (int i : {0, 1, 4, 5})
    if (area[i] <= std::max(area[2], area[3])) return "the lines are not in the sextet pattern: " + text() + expected;
  std::array<double, kLines - 1> gap{};
  for (int i = 0; i + 1 < kLines; ++i) gap[i] = s.position[i + 1] - s.position[i];
  for (int i = 0; i < 2; ++i)
    if (std::max(gap[i], gap[4 - i]) > 1.3 * std::min(gap[i], gap[4 - i]))
      return "the lines are not in the sextet pattern: " + text() + expected;
  for (int i : {0, 1, 3, 4})
    if (gap[2] >= gap[i]) return "the lines are not in the sextet pattern: " + text() + expected;
  return {};
}

double sinusoidPeriod(const FoilCalibration& c) {
  return c.folded ? c.channelCount : c.channelCount / 2.0;
}

// Channel of velocity v on the drive's curve, and its derivatives by the centre and by the
// scale (mm/s per channel, or the amplitude).
double driveChannel(DriveKind drive, double period, double centre, double scale, double v, double& dScale) {
  if (drive == DriveKind::kLinear) {
    dScale = -v / (scale * scale);
    return centre + v / scale;
  }
  const double r = v / scale;
  dScale = period / kPi * (-r / scale) / std::sqrt(1.0 - r * r);
  return centre + period / kPi * std::asin(r);
}

// The weighted least-squares curve of the drive through the six fitted positions, the
// positions weighted by their errors; Gauss-Newton in (centre, scale), which for the linear
// drive is the straight line channel = centre + velocity / scale.
bool fitDrive(FoilCalibration& c, const SextetFit& s) {
  const double period = sinusoidPeriod(c);
  const double span = s.position[kLines - 1] - s.position[0];
  const double vMax = kIronLineVelocities[kLines - 1];
  const double vSpan = 2 * vMax;
  auto chiSquare = [&](double centre, double scale) {
    double sum = 0, unused = 0;
    for (int i = 0; i < kLines; ++i) {
      const double z = (s.position[i] - driveChannel(c.drive, period, centre, scale, kIronLineVelocities[i], unused)) /
                       s.positionError[i];
      sum += z * z;
    }
    return sum;
  };
  double centre = 0;
  for (double p : s.position) centre += p / kLines;
  // Linear: the outer lines; sinusoidal: the amplitude whose slope at zero matches them.
  double scale = c.drive == DriveKind::kLinear ? vSpan / span : std::max(period * vSpan / (kPi * span), 1.2 * vMax);
  double chi = chiSquare(centre, scale);
  double cov[2][2] = {};
  for (int it = 0; it < 200; ++it) {
    double a00 = 0, a01 = 0, a11 = 0, r0 = 0, r1 = 0;
    for (int i = 0; i < kLines; ++i) {
      double dScale = 0;
      const double model = driveChannel(c.drive, period, centre, scale, kIronLineVelocities[i], dScale);
      const double w = 1.0 / (s.positionError[i] * s.positionError[i]);
      const double r = s.position[i] - model;
      a00 += w;
      a01 += w * dScale;
      a11 += w * dScale * dScale;
      r0 += w * r;
      r1 += w * dScale * r;
    }
    const double det = a00 * a11 - a01 * a01;
    if (!(det > 0)) return false;
    cov[0][0] = a11 / det;
    cov[1][1] = a00 / det;
    cov[0][1] = cov[1][0] = -a01 / det;
    double dc = cov[0][0] * r0 + cov[0][1] * r1;
    double ds = cov[1][0] * r0 + cov[1][1] * r1;
    // Halved until the amplitude stays above the fastest line and the chi-square does not grow.
    double next = chi;
    int halvings = 0;
    for (; halvings < 60; ++halvings, dc /= 2, ds /= 2) {
      if (c.drive == DriveKind::kSinusoidal && scale + ds <= vMax) continue;
      if (c.drive == DriveKind::kLinear && scale + ds <= 0) continue;
      next = chiSquare(centre + dc, scale + ds);
      if (next <= chi) break;
    }
    if (halvings == 60) break;
    centre += dc;
    scale += ds;
    const bool small = std::fabs(dc) < 1e-10 * (1 + std::fabs(centre)) && std::fabs(ds) < 1e-10 * std::fabs(scale);
    chi = next;
    if (small) break;
  }
  c.centre = centre;
  c.scale = scale;
  c.centreError = std::sqrt(cov[0][0]);
  c.scaleError = std::sqrt(cov[1][1]);
  c.lineChiSquare = chi;
  return std::isfinite(chi);
}

// mm/s per channel at a channel.
double localScale(const FoilCalibration& c, double channel) {
  if (c.drive == DriveKind::kLinear) return c.scale;
  const double period = sinusoidPeriod(c);
  return std::fabs(c.scale * kPi / period * std::cos(kPi * (channel - c.centre) / period));
}

double velocityAt(const FoilCalibration& c, double channel) {
  if (c.drive == DriveKind::kLinear) return (channel - c.centre) * c.scale;
  return c.scale * std::sin(kPi * (channel - c.centre) / sinusoidPeriod(c));
}

// On a sinusoidal drive a line that is Lorentzian in velocity is skewed in channels, and a
// Lorentzian in channels puts it off its true channel. The shift is measured on the
// noise-free foil the calibration predicts, fitted the same way, and taken off the fitted
// positions before the drive is fitted again.
bool correctSinusoidalShift(FoilCalibration& c, const SextetFit& fit, int32_t first, int32_t last,
                            const std::function<bool()>& stopRequested) {
  const double period = sinusoidPeriod(c);
  SextetFit corrected = fit;
  for (int pass = 0; pass < 2; ++pass) {
    std::array<double, kLines> widthMmPerS{};
    for (int i = 0; i < kLines; ++i) widthMmPerS[i] = fit.width[i] * localScale(c, fit.position[i]);
    std::vector<float> model(static_cast<size_t>(c.channelCount));
    for (int32_t j = 1; j <= c.channelCount; ++j) {
      const double v = velocityAt(c, j);
      double y = fit.base;
      for (int i = 0; i < kLines; ++i) {
        const double t = (v - kIronLineVelocities[i]) / widthMmPerS[i];
        y -= fit.depth[i] / (1 + 4 * t * t);
      }
      model[j - 1] = static_cast<float>(y);
    }
    std::vector<Minimum> start(kLines);
    for (int i = 0; i < kLines; ++i) {
      start[i].channel = static_cast<int32_t>(std::lround(fit.position[i]));
      start[i].depth = fit.depth[i];
      start[i].halfWidth = fit.width[i] / 2;
    }
    const SextetFit m = fitSextet(model, first, last, fit.base, start, stopRequested);
    if (!m.converged) return false;
    for (int i = 0; i < kLines; ++i) {
      double unused = 0;
      const double truth = driveChannel(c.drive, period, c.centre, c.scale, kIronLineVelocities[i], unused);
      corrected.position[i] = fit.position[i] - (m.position[i] - truth);
    }
    if (!fitDrive(c, corrected)) return false;
  }
  for (int i = 0; i < kLines; ++i) c.lines[i].channel = corrected.position[i];
  return true;
}

// The drive's zero is the middle of the folded spectrum, where a symmetric sweep turns from
// negative to positive; the source puts alpha-iron's centroid at the source shift from it, so
// the centroid's side of the middle tells which way the velocity runs.
void measureCentroidOffset(FoilCalibration& c) {
  const double middle = (c.channelCount + 1) / 2.0;
  const double offset = velocityAt(c, middle);
  double slope = 0;
  if (c.drive == DriveKind::kLinear) {
    slope = c.scale;
  } else {
    slope = c.scale * kPi / sinusoidPeriod(c) * std::cos(kPi * (middle - c.centre) / sinusoidPeriod(c));
  }
  const double dScale = c.scale > 0 ? offset / c.scale : 0;
  c.centroidOffsetMmPerS = offset;
  c.centroidOffsetError = std::hypot(slope * c.centreError, dScale * c.scaleError);
}

void chooseDirection(FoilCalibration& c, double sourceShift) {
  const double offset = c.centroidOffsetMmPerS;
  const double error = c.centroidOffsetError;
  if (sourceShift == 0.0) {
    c.warnings.push_back("the drive's direction stays as recorded: a source shift of 0 cannot tell it");
    return;
  }
  if (std::fabs(offset) < 3 * error) {
    c.warnings.push_back("the drive's direction stays as recorded: the foil's centroid lies " + fmt("%+.4f", offset) +
                         " +- " + fmt("%.4f", error) + " mm/s from the drive's zero, too near it to tell");
    return;
  }
  // Forward, the drive's zero sits at minus the source shift from the centroid.
  c.direction = (offset > 0) == (sourceShift < 0) ? DriveDirection::kForward : DriveDirection::kReversed;
  const double mismatch = std::fabs(std::fabs(offset) - std::fabs(sourceShift));
  if (mismatch > 3 * error + 0.05)
    c.warnings.push_back("the foil's centroid lies " + fmt("%.4f", std::fabs(offset)) + " +- " + fmt("%.4f", error) +
                         " mm/s from the drive's zero, the source shift given is " + fmt("%+.4f", sourceShift) +
                         " mm/s: is the drive symmetric?");
}

}  // namespace

double foilVelocity(const FoilCalibration& c, double channel) { return directionSign(c.direction) * velocityAt(c, channel); }

FoilCalibration calibrateFoil(const FoilRequest& rq) {
  FoilCalibration c;
  c.drive = rq.drive;
  c.folded = rq.folded;
  c.channelCount = static_cast<int32_t>(rq.counts.size());
  const int32_t n = c.channelCount;
  const int32_t first = rq.first > 0 ? rq.first : 6;
  const int32_t last = rq.last > 0 ? std::min(rq.last, n) : n - 5;
  if (n > kMaxChannels || last - first < 40) {
    c.status = FoilStatus::kNoSextet;
    c.message = "no sextet: channels " + std::to_string(first) + " to " + std::to_string(last) + " are too few for six lines";
    return c;
  }
  double gain = 1;
  const std::vector<double> s = smoothed(rq.counts, first - 1, last - 1, gain);
  std::vector<double> liveSmoothed;
  for (int32_t i = first - 1; i < last; ++i)
    if (live(rq.counts, i)) liveSmoothed.push_back(s[static_cast<size_t>(i)]);
  if (liveSmoothed.size() < 40) {
    c.status = FoilStatus::kNoSextet;
    c.message = "no sextet: channels " + std::to_string(first) + " to " + std::to_string(last) + " hold too few counts";
    return c;
  }
  const double base = median(liveSmoothed);
  const double threshold = kNoiseFactor * gain * channelNoise(rq.counts, first - 1, last - 1);
  std::vector<Minimum> minima = findMinima(s, first - 1, last - 1, base, threshold);
  c.lineCount = static_cast<int32_t>(std::min<size_t>(minima.size(), kLines));
  for (int i = 0; i < c.lineCount; ++i) {
    c.lines[i].channel = minima[i].channel;
    c.lines[i].depth = minima[i].depth;
  }
  if (minima.size() < kLines) {
    c.status = FoilStatus::kNoSextet;
    c.message = "no sextet: " + std::to_string(minima.size()) + (minima.size() == 1 ? " minimum stands" : " minima stand") +
                " above the noise in channels " + std::to_string(first) + " to " + std::to_string(last) + ", six are needed";
    return c;
  }
  minima.resize(kLines);
  std::sort(minima.begin(), minima.end(), [](const Minimum& a, const Minimum& b) { return a.channel < b.channel; });

  const SextetFit fit = fitSextet(rq.counts, first, last, base, minima, rq.stopRequested);
  c.fitChiSquare = fit.chiSquare;
  c.fitReducedChiSquare = fit.reducedChiSquare;
  c.fitIterations = fit.iterations;
  for (int i = 0; i < kLines; ++i) {
    FoilLine& l = c.lines[i];
    l = FoilLine{};
    l.channel = fit.converged ? fit.position[i] : minima[i].channel;
    l.depth = fit.converged ? fit.depth[i] : minima[i].depth;
    l.channelError = fit.positionError[i];
    l.widthChannels = fit.width[i];
    l.widthChannelsError = fit.widthError[i];
  }
  if (!fit.converged) {
    c.status = FoilStatus::kFitFailed;
    c.message = fit.problem;
    return c;
  }
  for (int i = 0; i + 1 < kLines; ++i)
    if (!(fit.position[i] < fit.position[i + 1])) {
      c.status = FoilStatus::kFitFailed;
      c.message = "the fitted lines " + std::to_string(i + 1) + " and " + std::to_string(i + 2) + " ran into each other";
      return c;
    }
  const std::string pattern = patternProblem(fit);
  if (!pattern.empty()) {
    c.status = FoilStatus::kWrongPattern;
    c.message = pattern;
    return c;
  }
  if (!fitDrive(c, fit)) {
    c.status = FoilStatus::kNotOnDrive;
    c.message = "the drive's scale cannot be fitted to the six lines";
    return c;
  }
  if (c.drive == DriveKind::kSinusoidal && !correctSinusoidalShift(c, fit, first, last, rq.stopRequested)) {
    const bool stopped = rq.stopRequested && rq.stopRequested();
    c.status = stopped ? FoilStatus::kFitFailed : FoilStatus::kNotOnDrive;
    c.message = stopped ? "stopped" : "the drive's scale cannot be fitted to the six lines";
    return c;
  }
  int worst = 0;
  for (int i = 0; i < kLines; ++i) {
    FoilLine& l = c.lines[i];
    l.velocityMmPerS = directionSign(c.direction) * kIronLineVelocities[i];
    l.residualMmPerS = l.velocityMmPerS - foilVelocity(c, l.channel);
    const double local = localScale(c, l.channel);
    l.widthMmPerS = l.widthChannels * local;
    l.widthMmPerSError = l.widthChannelsError * local;
    if (std::fabs(l.residualMmPerS) > std::fabs(c.lines[worst].residualMmPerS)) worst = i;
  }
  c.maxResidualMmPerS = std::fabs(c.lines[worst].residualMmPerS);
  c.lineReducedChiSquare = c.lineChiSquare / (kLines - 2);
  const char* scaleKind = c.drive == DriveKind::kLinear ? "linear" : "sinusoidal";
  if (!(c.maxResidualMmPerS <= rq.maxResidualMmPerS)) {
    c.status = FoilStatus::kNotOnDrive;
    c.message = std::string("the lines do not lie on a ") + scaleKind + " velocity scale: line " +
                std::to_string(worst + 1) + " is " + fmt("%.4f", c.maxResidualMmPerS) + " mm/s off (tolerance " +
                fmt("%.4f", rq.maxResidualMmPerS) + " mm/s; drive chi-square " + fmt("%.1f", c.lineChiSquare) +
                " for 4 degrees of freedom)";
    return c;
  }
  // Residuals beyond the counting errors are the drive's own: its scale is known no better.
  if (c.lineReducedChiSquare > 1.0) {
    const double widen = std::sqrt(c.lineReducedChiSquare);
    c.scaleError *= widen;
    c.centreError *= widen;
    c.errorsScaled = true;
    c.warnings.push_back("the lines lie off a " + std::string(scaleKind) + " scale by more than their errors (drive chi-square " +
                         fmt("%.1f", c.lineChiSquare) + " for 4 degrees of freedom, largest residual " +
                         fmt("%.4f", c.maxResidualMmPerS) + " mm/s): the calibration's errors are scaled by " +
                         fmt("%.2f", widen) + ", the root of its reduced chi-square");
  }
  measureCentroidOffset(c);
  if (rq.sourceShiftKnown) chooseDirection(c, rq.sourceShiftMmPerS);
  if (c.direction == DriveDirection::kReversed)
    for (FoilLine& l : c.lines) {
      l.velocityMmPerS = -l.velocityMmPerS;
      l.residualMmPerS = -l.residualMmPerS;
    }
  c.status = FoilStatus::kOk;
  return c;
}

}  // namespace qfv
