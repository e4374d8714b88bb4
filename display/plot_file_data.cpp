// What a figure shows, taken from a session: the fitted channels, the model and its
// lines at the abscissae the fit used, and the residuals.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/plot_file.h"
#include "fit/line_shape.h"
#include "fit/line_table.h"
#include "fit/model_curve.h"
#include "fit/normal_equations.h"
#include "platform/cp437.h"
#include "spectrum/calibration.h"

namespace qfv {

namespace {

// Sub-channel samples make the curves smooth where the abscissa is the channel itself.
constexpr int kSamplesPerChannel = 4;

float channelError(const SpectrumData& spectrum, bool divided, int32_t n) {
  if (divided) return spectrum.counts[static_cast<size_t>(n + spectrum.channelCount - 1)];
  const float c = spectrum.counts[static_cast<size_t>(n - 1)];
  return c > 0.0f ? std::sqrt(c) : 0.0f;
}

float background(const LineTable& t, float x) { return (t[kCurvatureSlot] * x + t[kSlopeSlot]) * x + t[kBaseLineSlot]; }

float lineContribution(bool intensityMode, const LineTable& t, int line, float x) {
  const float a = t[static_cast<size_t>(lineSlot(line))];
  const float p = t[static_cast<size_t>(lineSlot(line) + 1)];
  const float w = t[static_cast<size_t>(lineSlot(line) + 2)];
  if (w == 0.0f) return 0.0f;
  return intensityMode ? intensityLine(a, p, w, x) : amplitudeLine(a, p, w, x);
}

// Where the figure puts the points and curves, and at which abscissa the model is evaluated.
struct Axis {
  bool velocity = false;
  bool sinusoidal = false;  // the model abscissa is the velocity table, one sample a channel
  const Calibration* calibration = nullptr;
  // Position of channel t on the figure (linear scales).
  double at(double t) const { return velocity ? linearVelocity(*calibration, t) : t; }
};

Axis chooseAxis(const StateFlags& flags, const Calibration& calibration, int32_t first, int32_t last) {
  Axis axis;
  axis.calibration = &calibration;
  if (!flags.calibrated) return axis;
  if (flags.linearScale) {
    axis.velocity = true;
    return axis;
  }
  axis.sinusoidal = true;
  // A sine runs one way only over part of its period; elsewhere the channels stay the axis.
  bool rising = true;
  bool falling = true;
  for (int32_t n = first; n < last; ++n) {
    const float a = calibration.velocity[static_cast<size_t>(n - 1)];
    const float b = calibration.velocity[static_cast<size_t>(n)];
    rising = rising && b > a;
    falling = falling && b < a;
  }
  axis.velocity = rising || falling;
  return axis;
}

}  // namespace

// Counts over the background at the same abscissa: transmission, or absorption in per cent.
void relativeToBackground(Figure& f, const std::vector<float>& dataBackground, FigureYAxis axis) {
  const bool absorption = axis == FigureYAxis::kAbsorption;
  auto scaled = [absorption](double y, double b) { return absorption ? 100.0 * (1.0 - y / b) : y / b; };
  for (size_t k = 0; k < f.data.size() && k < dataBackground.size(); ++k) {
    const double b = dataBackground[k];
    f.data[k].count = scaled(f.data[k].count, b);
    f.data[k].error = (absorption ? 100.0 : 1.0) * f.data[k].error / std::fabs(b);
  }
  for (size_t j = 0; j < f.background.size(); ++j) {
    const double b = f.background[j].y;
    f.fit[j].y = scaled(f.fit[j].y, b);
    for (auto& line : f.lines) line[j].y = scaled(line[j].y, b);
    for (FigureSite& s : f.sites) s.curve[j].y = scaled(s.curve[j].y, b);
    f.background[j].y = scaled(b, b);
  }
  f.yLabel = absorption ? "Absorption (%)" : "Relative transmission";
  f.yDown = absorption;
}

Figure figureFromSession(const Session& session, const FigureRequest& request) {
  const SpectrumData& spectrum = session.spectrum;
  const Calibration& calibration = session.calibration;
  const FitModel& fitModel = session.fitModel;
  const FitResult& fitResult = session.fitResult;
  const bool divided = session.flags.divided;
  Figure f;
  f.notice = request.notice;
  f.title = cp437ToUtf8(spectrum.title.trimmed());
  f.fileName = cp437ToUtf8(spectrum.fileName.trimmed());
  char text[96];
  std::snprintf(text, sizeof text, "\u03c7\u00b2 = %.2f (%.3f)", static_cast<double>(fitResult.state.chiSquare),
                static_cast<double>(fitResult.state.chiSquareReduced));
  f.chiSquareText = text;

  const int32_t first = std::max<int32_t>(1, spectrum.fitFirst);
  const int32_t last = std::min<int32_t>(spectrum.fitLast, spectrum.channelCount);
  if (!modelWithinCapacity(fitModel) || first > last) return f;
  const Axis axis = chooseAxis(session.flags, calibration, first, last);
  f.xLabel = axis.velocity ? "Velocity (mm/s)" : "Channel";

  LineTable table{};
  computeLineTable(fitModel, fitResult.paramValues.data(), table);
  const FitInputs in = fitInputs(session);
  auto figureX = [&](int32_t n) {
    return axis.sinusoidal ? (axis.velocity ? static_cast<double>(calibration.velocity[static_cast<size_t>(n - 1)])
                                            : static_cast<double>(n))
                           : axis.at(n);
  };

  for (int32_t n = first; n <= last; ++n) {
    const float c = spectrum.counts[static_cast<size_t>(n - 1)];
    const float e = channelError(spectrum, divided, n);
    // Channels without a count carry no weight in the fit either.
    if (!(c > 1.0E-9f) || !(e > 0.0f)) continue;
    const double x = figureX(n);
    f.data.push_back({x, c, e});
    const float model = evaluateModel(fitModel, table, spectrum.intensityMode, modelAbscissa(in, n)).value;
    f.residuals.push_back({x, static_cast<double>((c - model) / e)});
  }

  // Curve samples: the model abscissa, and where the figure puts it.
  std::vector<float> dataBackground;
  for (int32_t n = first; n <= last; ++n) {
    const float c = spectrum.counts[static_cast<size_t>(n - 1)];
    if (!(c > 1.0E-9f) || !(channelError(spectrum, divided, n) > 0.0f)) continue;
    dataBackground.push_back(background(table, modelAbscissa(in, n)));
  }
  std::vector<std::pair<float, double>> samples;
  if (axis.sinusoidal) {
    for (int32_t n = first; n <= last; ++n) samples.emplace_back(modelAbscissa(in, n), figureX(n));
  } else {
    const int32_t steps = (last - first) * kSamplesPerChannel;
    for (int32_t k = 0; k <= steps; ++k) {
      const float t = static_cast<float>(first) + static_cast<float>(k) / static_cast<float>(kSamplesPerChannel);
      samples.emplace_back(t, axis.at(t));
    }
  }
  f.lines.assign(static_cast<size_t>(fitModel.lineCount), {});
  const std::vector<SiteLines> sites = request.sites.empty() ? groupSites(fitModel) : request.sites;
  for (const SiteLines& s : sites) f.sites.push_back({cp437ToUtf8(s.name), {}});
  for (const auto& [x, at] : samples) {
    f.fit.push_back({at, evaluateModel(fitModel, table, spectrum.intensityMode, x).value});
    const float b = background(table, x);
    f.background.push_back({at, b});
    for (int i = 1; i <= fitModel.lineCount; ++i)
      f.lines[static_cast<size_t>(i - 1)].push_back({at, b + lineContribution(spectrum.intensityMode, table, i, x)});
    for (size_t k = 0; k < sites.size(); ++k) {
      double y = b;
      for (int i : sites[k].lines)
        if (i >= 1 && i <= fitModel.lineCount) y += lineContribution(spectrum.intensityMode, table, i, x);
      f.sites[k].curve.push_back({at, y});
    }
  }
  if (request.yAxis != FigureYAxis::kCounts) relativeToBackground(f, dataBackground, request.yAxis);
  return f;
}

}  // namespace qfv
