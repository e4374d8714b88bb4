#include "python/model_report.h"

#include <cmath>

#include "job/number_text.h"
#include "python/engine.h"

namespace qfv::python {

namespace {

using batch::typedValue;

std::string padded(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The value rounded to its error, or the value alone when the error is not a number.
std::string shown(double value, double error) {
  return std::isfinite(error) && error > 0.0 ? batch::roundedValue(value, error) : typedText(value);
}

// Every digit a site model's double holds.
std::string full(double value, double error) {
  return typedText(value) + "  " + (std::isfinite(error) ? typedText(error) : std::string("nan"));
}

}  // namespace

std::string siteModelReport(const ModelReportRequest& r) {
  const batch::SpectrumOutcome& o = *r.outcome;
  const batch::SpectrumDetails& d = o.details;
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\n"; };
  line("Site-model fit of " + r.spectrumName + (d.title.empty() ? "" : " (" + d.title + ")"));
  line("Date " + r.date + "  time " + r.time);
  line("Model: " + r.modelTitle);
  line("Method: " + r.method);
  const char* status = o.status == batch::FitStatus::kConverged ? "converged" : "not converged";
  line(std::string("Status: ") + status + " after " + std::to_string(o.iterations) + " iterations" +
       (o.message.empty() ? "" : " (" + o.message + ")"));
  if (!o.warning.empty()) line("Warning: " + o.warning);
  line("Fitted channels " + std::to_string(d.fitFirst) + " to " + std::to_string(d.fitLast) + ", " +
       std::to_string(d.degreesOfFreedom) + " degrees of freedom");
  line("Calibration: " + d.calibration +
       (d.calibration == "linear"       ? ", " + typedValue(static_cast<float>(d.calFactor)) + " mm/s per channel"
        : d.calibration == "sinusoidal" ? ", amplitude " + typedValue(static_cast<float>(d.calAmplitude)) + " mm/s"
                                        : std::string()) +
       (d.calibration == "none" ? "" : ", zero velocity at channel " + typedValue(static_cast<float>(d.calCentre))));
  line("Chi-square " + typedText(o.chiSquare) + ", reduced " + typedText(o.reducedChiSquare) + ", misfit " +
       shown(o.misfit, o.misfitError));
  if (o.statisticsKnown) {
    const sites::FitStatistics& st = o.statistics;
    line("Probability of a chi-square this large " + typedText(st.chiSquareProbability) + "; runs test p " +
         typedText(st.runsProbability) + " (" + std::to_string(st.runs) + " runs of " + std::to_string(st.positive) +
         " above and " + std::to_string(st.negative) + " below)");
    line("AIC " + typedText(st.aic) + ", AICc " + typedText(st.aicc) + ", BIC " + typedText(st.bic) + " (" +
         typedText(st.fittedValues) + " fitted values, " + typedText(st.channels) + " weighted channels)");
  }
  for (const std::string& w : o.fitWarnings) line("Warning: " + w);
  line("");
  size_t width = 10;
  for (const std::string& n : r.names) width = std::max(width, n.size() + 2);
  line(padded("Quantity", width) + padded("value ± error", 28) + "value  error (in full)");
  for (size_t k = 0; k < o.values.size() && k < r.names.size(); ++k) {
    const bool fixed = k < o.fixed.size() && o.fixed[k];
    const bool atBound = k < o.atBound.size() && o.atBound[k];
    line(padded(r.names[k], width) +
         (fixed ? padded(typedText(o.values[k]), 28) + "fixed"
                : padded(shown(o.values[k], o.errors[k]) + (atBound ? " (bound)" : ""), 28) +
                      full(o.values[k], o.errors[k])));
  }
  if (!d.sites.empty()) {
    line("");
    line(padded("Site", width) + padded("area (" + d.areaUnit + ")", 28) + "fraction");
    for (const SiteArea& s : d.sites)
      line(padded(s.name, width) + padded(shown(s.area, s.areaError), 28) + shown(s.fraction, s.fractionError));
  }
  for (const batch::DistributionDetails& dist : d.distributions) {
    const std::string unit = dist.variable == "field" ? " T" : " mm/s";
    line("");
    line("Distribution of " + dist.site + " in " + dist.variable + ": mean " + shown(dist.mean, dist.meanError) + unit +
         ", sigma " + shown(dist.sigma, dist.sigmaError) + unit + ", area " + shown(dist.area, dist.areaError));
    if (!dist.centres.empty()) {
      line("  " + padded("bin centre (" + unit.substr(1) + ")", 20) + "probability ± error");
      for (size_t k = 0; k < dist.centres.size(); ++k)
        line("  " + padded(typedValue(static_cast<float>(dist.centres[k])), 20) +
             shown(dist.probabilities[k], k < dist.errors.size() ? dist.errors[k] : NAN));
    }
  }
  return t;
}

}  // namespace qfv::python
