#include "app/fit_json.h"
#include "dialogs/working_forms.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "job/fit_details.h"
#include "app/fit_errors.h"

namespace qfv::batch {

namespace {

using nlohmann::ordered_json;

ordered_json number(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

ordered_json matrix(const std::vector<double>& m, size_t n) {
  ordered_json rows = ordered_json::array();
  for (size_t k = 0; k < n; ++k) {
    ordered_json row = ordered_json::array();
    for (size_t l = 0; l < n; ++l) row.push_back(number(m[k * n + l]));
    rows.push_back(row);
  }
  return rows;
}

const char* statusName(FitStatus s) {
  switch (s) {
    case FitStatus::kConverged: return "converged";
    case FitStatus::kNotConverged: return "not converged";
    case FitStatus::kError: break;
  }
  return "error";
}

ordered_json spectrumJson(const std::string& file, const SpectrumOutcome& scaled, const std::vector<std::string>& names,
                          const std::vector<std::string>& warnings, bool statisticalErrors) {
  const SpectrumOutcome statistical = withStatisticalErrors(scaled);
  const SpectrumOutcome& o = statisticalErrors ? statistical : scaled;
  const SpectrumDetails& d = o.details;
  ordered_json s;
  s["file"] = file;
  s["title"] = d.title;
  s["format"] = o.format.empty() ? ordered_json(nullptr) : ordered_json(o.format);
  s["status"] = statusName(o.status);
  s["reason"] = o.message.empty() ? ordered_json(nullptr) : ordered_json(o.message);
  s["errorsUndefined"] = errorsUndefined(o);
  ordered_json w = ordered_json::array();
  for (const std::string& t : warnings) w.push_back(t);
  if (!o.warning.empty()) w.push_back(o.warning);
  for (const std::string& t : o.fitWarnings) w.push_back(t);
  s["warnings"] = w;
  const bool fitted = d.present;
  s["iterations"] = fitted ? ordered_json(o.iterations) : ordered_json(nullptr);
  s["chiSquare"] = fitted ? number(o.chiSquare) : ordered_json(nullptr);
  s["reducedChiSquare"] = fitted ? number(o.reducedChiSquare) : ordered_json(nullptr);
  s["degreesOfFreedom"] = fitted ? ordered_json(d.degreesOfFreedom) : ordered_json(nullptr);
  s["misfit"] = fitted ? ordered_json{{"value", number(o.misfit)}, {"error", number(o.misfitError)}}
                       : ordered_json(nullptr);
  if (fitted && o.statisticsKnown) {
    const sites::FitStatistics& st = o.statistics;
    ordered_json statistics{{"chiSquareProbability", number(st.chiSquareProbability)},
                            {"channels", number(st.channels)},
                            {"fittedValues", number(st.fittedValues)},
                            {"aic", number(st.aic)},
                            {"aicc", number(st.aicc)},
                            {"bic", number(st.bic)}};
    // The runs test needs the residuals, which a site model's fit keeps.
    if (!d.method.empty())
      statistics["runsTest"] = {{"runs", st.runs}, {"positive", st.positive}, {"negative", st.negative},
                                {"probability", number(st.runsProbability)}};
    s["statistics"] = statistics;
  }
  ordered_json parameters = ordered_json::array();
  for (size_t k = 0; k < o.values.size(); ++k) {
    const bool fixed = k < o.fixed.size() && o.fixed[k];
    auto error = [&](const SpectrumOutcome& x) { return fixed ? ordered_json(nullptr) : number(x.errors[k]); };
    parameters.push_back({{"index", k + 1},
                          {"name", k < names.size() ? names[k] : std::string()},
                          {"value", number(o.values[k])},
                          {"error", error(o)},
                          {"scaledError", error(scaled)},
                          {"statisticalError", error(statistical)},
                          {"fixed", fixed},
                          {"atBound", k < o.atBound.size() && o.atBound[k]}});
  }
  s["parameters"] = parameters;
  s["fold"] = o.foldPoint > 0.0f ? ordered_json{{"point", number(o.foldPoint)}, {"from", o.foldFrom}} : ordered_json(nullptr);
  if (!o.bootstrapMethod.empty()) {
    ordered_json spreads = ordered_json::array();
    for (const sites::Spread& x : o.bootstrap)
      spreads.push_back({{"name", x.name}, {"scatter", number(x.scatter)}, {"p16", number(x.low)}, {"p84", number(x.high)}});
    s["bootstrap"] = {{"method", o.bootstrapMethod}, {"copies", o.bootstrapCopies}, {"failed", o.bootstrapFailed}, {"values", spreads}};
  }
  if (const sites::ProfileOutcome* p = o.likelihoodProfile.get()) {
    ordered_json points = ordered_json::array();
    for (const sites::ProfilePoint& q : p->points) points.push_back({number(q.value), number(q.chiSquare)});
    s["likelihoodProfile"] = {{"name", p->name},       {"best", number(p->best)},         {"low", number(p->low)},
                              {"high", number(p->high)}, {"lowAtBound", p->lowAtBound},   {"highAtBound", p->highAtBound},
                              {"threshold", number(p->threshold)}, {"points", points}};
  }
  const size_t n = d.freeFull.size();
  s["covariance"] = {{"parameters", d.freeFull}, {"matrix", matrix(d.covariance, n)}};
  s["correlation"] = matrix(correlationOf(d.covariance, n), n);
  if (d.calibration == "none")
    s["calibration"] = {{"kind", "none"}};
  else if (d.calibration == "velocity column")
    s["calibration"] = {{"kind", "velocity column"}, {"amplitudeMmPerS", number(d.calAmplitude)}};
  else if (d.calibration == "linear")
    s["calibration"] = {{"kind", "linear"}, {"mmPerSPerChannel", number(d.calFactor)}, {"zeroChannel", number(d.calCentre)}};
  else
    s["calibration"] = {{"kind", "sinusoidal"}, {"amplitudeMmPerS", number(d.calAmplitude)}, {"zeroChannel", number(d.calCentre)}};
  s["fitBounds"] = fitted ? ordered_json{{"first", d.fitFirst}, {"last", d.fitLast}} : ordered_json(nullptr);
  ordered_json sites = ordered_json::array();
  for (size_t k = 0; k < d.sites.size(); ++k) {
    const SiteArea& a = d.sites[k];
    sites.push_back({{"name", a.name},
                     {"area", number(a.area)},
                     {"areaError", number(a.areaError)},
                     {"fraction", number(a.fraction)},
                     {"fractionError", number(a.fractionError)},
                     {"scaledAreaError", number(scaled.details.sites[k].areaError)},
                     {"statisticalAreaError", number(statistical.details.sites[k].areaError)}});
  }
  s["siteAreaUnit"] = d.areaUnit;
  s["sites"] = sites;
  // A site model names its optimiser and gives each distribution as a whole and by its bins.
  if (!d.method.empty()) {
    s["method"] = d.method;
    ordered_json distributions = ordered_json::array();
    for (const DistributionDetails& x : d.distributions) {
      ordered_json bins = ordered_json::array();
      for (size_t k = 0; k < x.centres.size(); ++k)
        bins.push_back({{"centre", number(x.centres[k])},
                        {"probability", number(x.probabilities[k])},
                        {"error", number(x.errors[k])}});
      distributions.push_back({{"site", x.site},
                               {"variable", x.variable},
                               {"mean", {{"value", number(x.mean)}, {"error", number(x.meanError)}}},
                               {"sigma", {{"value", number(x.sigma)}, {"error", number(x.sigmaError)}}},
                               {"area", {{"value", number(x.area)}, {"error", number(x.areaError)}}},
                               {"bins", bins}});
    }
    s["distributions"] = distributions;
  }
  return s;
}

}  // namespace

SeriesJsonParts seriesJsonParts(const SeriesJson& series) {
  ordered_json doc;
  doc["format"] = "qfv fit series";
  doc["version"] = 1;
  doc["tmatrix"] = series.tmatrix;
  if (!series.model.empty()) doc["model"] = series.model;
  doc["parameterNames"] = series.parameterNames;
  doc["errors"] = series.statisticalErrors ? "statistical" : "scaled";
  doc["spectra"] = ordered_json::array();
  const std::string whole = doc.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  // The empty list is the document's last value: everything before its "]" leads, the rest ends.
  const size_t close = whole.rfind(']');
  return {whole.substr(0, close), whole.substr(close) + "\n"};
}

std::string seriesJsonEntry(const std::string& file, const SpectrumOutcome& o, const std::vector<std::string>& names,
                            const std::vector<std::string>& warnings, bool statisticalErrors) {
  const std::string entry = spectrumJson(file, o, names, warnings, statisticalErrors)
                                .dump(2, ' ', false, ordered_json::error_handler_t::replace);
  // Indented as an element of the document's list; a line end in a string is escaped, so
  // every line end here is the layout's.
  std::string out;
  out.reserve(entry.size() + entry.size() / 8);
  out += "    ";
  for (char c : entry) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

const char* seriesJsonSeparator(size_t index) { return index == 0 ? "\n" : ",\n"; }

std::string seriesJsonEnd(const SeriesJsonParts& parts, size_t entries) {
  return entries > 0 ? "\n  " + parts.tail : parts.tail;
}

std::string seriesJson(const SeriesJson& series, const std::vector<SpectrumOutcome>& outcomes) {
  const SeriesJsonParts parts = seriesJsonParts(series);
  std::string doc = parts.head;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    doc += seriesJsonSeparator(i);
    doc += seriesJsonEntry(i < series.files.size() ? series.files[i] : std::string(), outcomes[i],
                           series.parameterNames,
                           i < series.warnings.size() ? series.warnings[i] : std::vector<std::string>{},
                           series.statisticalErrors);
  }
  return doc + seriesJsonEnd(parts, outcomes.size());
}

}  // namespace qfv::batch
