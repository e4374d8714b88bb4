// The fit status and statistics of the report, and their sinusoidal-scale replacements.
#include <algorithm>
#include <cmath>

#include "state/state.h"
#include "display/fit_report.h"
#include "display/report_output.h"
#include "fit/line_table.h"
#include "fit/model_curve.h"
#include "fit/normal_equations.h"

namespace qfv {

namespace {

// A radicand that is not positive counts as 1.0E-10.
float rootOfRadicand(float r) { return std::sqrt(r > 0.0f ? r : 1.0E-10f); }

// The widths given to realOrStars repeat those of the F fields in the format, so change both
// together.
void writeSinusoidalStatistics(ReportOutput& out) {
  FitResult& fitResult = out.session().fitResult;
  const SinusoidalStatistics s = computeSinusoidalStatistics(out.session());
  // This is a reference into the session, and computeSinusoidalStatistics has just stored new
  // values there. Calling it later would print the old ones.
  const FitState& st = fitResult.state;
  out.write("(' original spectrum and fitted curve',/,'   (sinusoidal velocity scale)')");
  out.write("(/,19X,'Chi**2=',F12.2,' (',F7.3,') ',F7.3,/,/,19X,'Misfit=',F8.4,'   +-',F8.4,' per cent')",
            {s.chiSquare, realOrStars(s.reducedDefined, st.chiSquareReduced, 7),
             realOrStars(s.deviationDefined, chiSquareDeviation(fitResult), 7),
             realOrStars(s.misfitDefined, st.misfit, 8), realOrStars(s.misfitErrorDefined, st.misfitError, 8)});
}

}  // namespace

// Recomputes both chi-square sums from the counts and the current parameters, then overwrites the
// reduced chi-square, its deviation, the misfit and its error in the session. The returned flags
// are needed to tell a stored 0.0 that means undefined from a real zero.
SinusoidalStatistics computeSinusoidalStatistics(Session& session) {
  const SpectrumData& spectrum = session.spectrum;
  const FitModel& fitModel = session.fitModel;
  FitResult& fitResult = session.fitResult;
  SinusoidalStatistics s;
  FitState& st = fitResult.state;
  const int32_t freeCount = std::clamp(fitResult.freeCount, 0, kMaxParams);
  // Both end channels count, hence the 1: channels 1 to 256 with 10 free parameters leave 246
  // degrees of freedom.
  st.degreesOfFreedom = spectrum.fitLast - spectrum.fitFirst - freeCount + 1;
  const float v = static_cast<float>(st.degreesOfFreedom);

  float s1 = 0.0f;
  float s2 = 0.0f;
  // Without a usable model both sums stay 0 and the four flags stay false, so the stored results
  // become 0.0.
  const bool modelUsable = modelWithinCapacity(fitModel) && spectrum.channelCount != 0;
  if (modelUsable) {
    LineTable table{};
    computeLineTable(fitModel, fitResult.paramValues.data(), table);
    const FitInputs in = fitInputs(session);
    // Channels outside the counts have no count to compare with.
    const int32_t first = std::max(spectrum.fitFirst, 1);
    const int32_t last = std::min(spectrum.fitLast, kMaxChannels);
    for (int32_t n = first; n <= last; ++n) {
      // The abscissa the fit itself used, so the block restates the fitted function's sums.
      const float x = modelAbscissa(in, n);
      const ModelValue m = evaluateModel(fitModel, table, spectrum.intensityMode, x);
      const float c = spectrum.counts[n - 1];
      // The weight is the reciprocal of the count, the usual variance of a counted number. A count
      // of 100 against a model value of 110 adds 0.01 * 100 = 1. A count of zero or less gets
      // weight 0, which avoids the division and leaves the channel out of both sums.
      const float w = c > 0.0f ? 1.0f / c : 0.0f;
      s1 += w * (m.value - c) * (m.value - c);
      s2 += w * (m.background - c) * (m.background - c);
    }
  }
  s.chiSquare = s1;
  s.backgroundChiSquare = s2;
  s.reducedDefined = modelUsable && st.degreesOfFreedom > 0;
  s.deviationDefined = s.reducedDefined;
  // The misfit divides by s2 - v and its error also by s1 - v, so equality rules them out.
  s.misfitDefined = modelUsable && s2 != v;
  s.misfitErrorDefined = s.misfitDefined && s1 != v;

  // With v = 200 and s1 = 220 the reduced chi-square is 1.1 and the deviation 20 / sqrt(400) = 1.
  st.chiSquareReduced = s.reducedDefined ? s1 / v : 0.0f;
  chiSquareDeviation(fitResult) = s.deviationDefined ? (s1 - v) / std::sqrt(2.0f * v) : 0.0f;
  // The model's excess over v as a percentage of the background's excess: s1 = 220, s2 = 2200 and
  // v = 200 give 100 * 20 / 2000 = 1 per cent.
  st.misfit = s.misfitDefined ? 100.0f * (s1 - v) / (s2 - v) : 0.0f;
  if (s.misfitErrorDefined) {
    // p and q are the relative errors of the two excesses, added in quadrature. For the same
    // numbers p is about 0.045 and q about 0.837, so a misfit of 1 gets an error of about 0.838.
    // The radicand for q turns negative once s1 falls below three quarters of v, which is where
    // rootOfRadicand steps in.
    const float p = rootOfRadicand(4.0f * (s2 - v) + v) / (s2 - v);
    const float q = rootOfRadicand(4.0f * (s1 - v) + v) / (s1 - v);
    st.misfitError = std::fabs(st.misfit) * std::sqrt(p * p + q * q);
  } else {
    st.misfitError = 0.0f;
  }
  return s;
}

void writeFitStatistics(ReportOutput& out) {
  Session& s = out.session();
  const SpectrumData& spectrum = s.spectrum;
  const StateFlags& flags = s.flags;
  Calibration& calibration = s.calibration;
  FitResult& fitResult = s.fitResult;
  const FitState& st = fitResult.state;
  // The line is left open, so the corrected note, or else the mode, continues it.
  out.write(st.interrupted ? "(' STATUS: Fit interrupted')" : "(' STATUS: Fit convergent ')", {}, false);
  if (flags.corrected) out.write("(' Corrected spectrum')");
  out.write(s.profile.option(Option::kIntensityMode) == 1 ? "(4X,' Intensity mode ',/)" : "(4X,' Amplitude mode ',/)");
  out.write("(/,' Iteration',I3,5X,' Chi**2=',F10.2,' (',F7.3,') ',F7.3,/,"
            "19X,'misfit=',F8.4,'   +-',F8.4,' per cent')",
            {st.iterationCount, st.chiSquare, st.chiSquareReduced, chiSquareDeviation(fitResult), st.misfit,
             st.misfitError});
  out.write("(/,' Fit from channel',I5,/,'       to channel',I5)", {spectrum.fitFirst, spectrum.fitLast});
  if (flags.linearScale) {
    // Assigned afresh before the doubling, so writing the report again does not double it twice.
    // 512 channels at 0.04 give 5.12, or 10.24 when folded.
    calibration.calAmplitude = static_cast<float>(spectrum.channelCount) * calibration.calFactor * 0.25f;
    if (flags.folded) calibration.calAmplitude *= 2.0f;
  }
  if (flags.calibrated) {
    out.write("(' Calibration factor:',F10.6,', Centre:',F6.2)", {calibration.calFactor, calibration.calCentre});
    // Channels per mm/s; a factor of 0.0 has none.
    const float perChannel = calibration.calFactor != 0.0f ? 1.0f / calibration.calFactor : 0.0f;
    // A factor of 0.04 prints 25 channels per mm/s; a factor of 0.0 prints ten stars.
    out.write("(20X,F10.6)", {realOrStars(calibration.calFactor != 0.0f, perChannel, 10)});
  }
  // This has to stay last, because it overwrites the reduced chi-square, deviation and misfit that
  // are printed above.
  if (!flags.linearScale) writeSinusoidalStatistics(out);
}

}  // namespace qfv
