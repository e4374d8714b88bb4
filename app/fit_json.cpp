#include "app/fit_json.h"
#include "dialogs/working_forms.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/json_layout.h"
#include "job/fit_details.h"
#include "app/fit_errors.h"
#include "fit/joint/joint_fit.h"

namespace qfv::batch {

namespace {

using nlohmann::ordered_json;

ordered_json number(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

const char* statusName(FitStatus s) {
  switch (s) {
    case FitStatus::kConverged: return "converged";
    case FitStatus::kNotConverged: return "not converged";
    case FitStatus::kError: break;
  }
  return "error";
}

void matrix(JsonLayout& j, const std::vector<double>& m, size_t n) {
  j.beginArray();
  for (size_t k = 0; k < n; ++k) {
    j.item();
    j.beginArray();
    for (size_t l = 0; l < n; ++l) {
      j.item();
      j.number(m[k * n + l]);
    }
    j.endArray();
  }
  j.endArray();
}

// {"value": v, "error": e}
void valueAndError(JsonLayout& j, double value, double error) {
  j.beginObject();
  j.key("value");
  j.number(value);
  j.key("error");
  j.number(error);
  j.endObject();
}

void metadataJson(JsonLayout& j, const metadata::Values& values) {
  j.beginObject();
  for (const auto& [name, text] : values) {
    j.key(name);
    j.scalar(metadataValueJson(text));
  }
  j.endObject();
}

void spectrumJson(JsonLayout& j, const std::string& file, const SpectrumOutcome& scaled,
                  const std::vector<std::string>& names, const std::vector<std::string>& warnings,
                  bool statisticalErrors, const metadata::Values* metadata) {
  const SpectrumOutcome statistical = withStatisticalErrors(scaled);
  const SpectrumOutcome& o = statisticalErrors ? statistical : scaled;
  const SpectrumDetails& d = o.details;
  j.beginObject();
  j.key("file");
  j.scalar(file);
  if (metadata) {
    j.key("metadata");
    metadataJson(j, *metadata);
  }
  j.key("title");
  j.scalar(d.title);
  j.key("format");
  if (o.format.empty()) j.null();
  else j.scalar(o.format);
  j.key("status");
  j.scalar(statusName(o.status));
  j.key("reason");
  if (o.message.empty()) j.null();
  else j.scalar(o.message);
  j.key("errorsUndefined");
  j.scalar(errorsUndefined(o));
  j.key("warnings");
  j.beginArray();
  for (const std::string& t : warnings) {
    j.item();
    j.scalar(t);
  }
  if (!o.warning.empty()) {
    j.item();
    j.scalar(o.warning);
  }
  for (const std::string& t : o.fitWarnings) {
    j.item();
    j.scalar(t);
  }
  j.endArray();
  const bool fitted = d.present;
  j.key("iterations");
  if (fitted) j.scalar(o.iterations);
  else j.null();
  j.key("chiSquare");
  if (fitted) j.number(o.chiSquare);
  else j.null();
  j.key("reducedChiSquare");
  if (fitted) j.number(o.reducedChiSquare);
  else j.null();
  j.key("degreesOfFreedom");
  if (fitted) j.scalar(d.degreesOfFreedom);
  else j.null();
  j.key("misfit");
  if (fitted) valueAndError(j, o.misfit, o.misfitError);
  else j.null();
  if (fitted && o.statisticsKnown) {
    const sites::FitStatistics& st = o.statistics;
    const auto number = [&j]<size_t N>(const char (&key)[N], double v) {
      j.key(key);
      j.number(v);
    };
    const auto count = [&j]<size_t N>(const char (&key)[N], int v) {
      j.key(key);
      j.scalar(v);
    };
    j.key("statistics");
    j.beginObject();
    number("chiSquareProbability", st.chiSquareProbability);
    number("channels", st.channels);
    number("fittedValues", st.fittedValues);
    number("aic", st.aic);
    number("aicc", st.aicc);
    number("bic", st.bic);
    // The runs test needs the residuals, which a site model's fit keeps.
    if (!d.method.empty()) {
      j.key("runsTest");
      j.beginObject();
      count("runs", st.runs);
      count("positive", st.positive);
      count("negative", st.negative);
      number("probability", st.runsProbability);
      j.endObject();
    }
    j.endObject();
  }
  j.key("parameters");
  j.beginArray();
  for (size_t k = 0; k < o.values.size(); ++k) {
    const bool fixed = k < o.fixed.size() && o.fixed[k];
    auto error = [&](const SpectrumOutcome& x) {
      if (fixed) j.null();
      else j.number(x.errors[k]);
    };
    j.item();
    j.beginObject();
    j.key("index");
    j.scalar(k + 1);
    j.key("name");
    j.scalar(k < names.size() ? names[k] : std::string());
    j.key("value");
    j.number(o.values[k]);
    j.key("error");
    error(o);
    j.key("scaledError");
    error(scaled);
    j.key("statisticalError");
    error(statistical);
    j.key("fixed");
    j.scalar(fixed);
    j.key("atBound");
    j.scalar(k < o.atBound.size() && o.atBound[k]);
    j.endObject();
  }
  j.endArray();
  j.key("fold");
  if (o.foldPoint > 0.0f) {
    j.beginObject();
    j.key("point");
    j.number(o.foldPoint);
    j.key("from");
    j.scalar(o.foldFrom);
    j.endObject();
  } else {
    j.null();
  }
  // The parts few fits have (bootstrap, likelihood profile) are built whole and laid out by
  // the library's writer in place.
  if (!o.bootstrapMethod.empty()) {
    ordered_json spreads = ordered_json::array();
    for (const sites::Spread& x : o.bootstrap)
      spreads.push_back({{"name", x.name}, {"scatter", number(x.scatter)}, {"p16", number(x.low)}, {"p84", number(x.high)}});
    j.key("bootstrap");
    j.scalar({{"method", o.bootstrapMethod}, {"copies", o.bootstrapCopies}, {"failed", o.bootstrapFailed}, {"values", spreads}});
  }
  if (const sites::ProfileOutcome* p = o.likelihoodProfile.get()) {
    ordered_json points = ordered_json::array();
    for (const sites::ProfilePoint& q : p->points) points.push_back({number(q.value), number(q.chiSquare)});
    j.key("likelihoodProfile");
    j.scalar({{"name", p->name},       {"best", number(p->best)},         {"low", number(p->low)},
              {"high", number(p->high)}, {"lowAtBound", p->lowAtBound},   {"highAtBound", p->highAtBound},
              {"threshold", number(p->threshold)}, {"points", points}});
  }
  const size_t n = d.freeFull.size();
  j.key("covariance");
  j.beginObject();
  j.key("parameters");
  j.beginArray();
  for (int k : d.freeFull) {
    j.item();
    j.scalar(k);
  }
  j.endArray();
  j.key("matrix");
  matrix(j, d.covariance, n);
  j.endObject();
  j.key("correlation");
  matrix(j, correlationOf(d.covariance, n), n);
  j.key("calibration");
  j.beginObject();
  j.key("kind");
  if (d.calibration == "none") {
    j.scalar("none");
  } else if (d.calibration == "velocity column") {
    j.scalar("velocity column");
    j.key("amplitudeMmPerS");
    j.number(d.calAmplitude);
  } else if (d.calibration == "linear") {
    j.scalar("linear");
    j.key("mmPerSPerChannel");
    j.number(d.calFactor);
    j.key("zeroChannel");
    j.number(d.calCentre);
  } else {
    j.scalar("sinusoidal");
    j.key("amplitudeMmPerS");
    j.number(d.calAmplitude);
    j.key("zeroChannel");
    j.number(d.calCentre);
  }
  j.endObject();
  j.key("fitBounds");
  if (fitted) {
    j.beginObject();
    j.key("first");
    j.scalar(d.fitFirst);
    j.key("last");
    j.scalar(d.fitLast);
    j.endObject();
  } else {
    j.null();
  }
  j.key("siteAreaUnit");
  j.scalar(d.areaUnit);
  j.key("sites");
  j.beginArray();
  for (size_t k = 0; k < d.sites.size(); ++k) {
    const SiteArea& a = d.sites[k];
    j.item();
    j.beginObject();
    j.key("name");
    j.scalar(a.name);
    j.key("area");
    j.number(a.area);
    j.key("areaError");
    j.number(a.areaError);
    j.key("fraction");
    j.number(a.fraction);
    j.key("fractionError");
    j.number(a.fractionError);
    j.key("scaledAreaError");
    j.number(scaled.details.sites[k].areaError);
    j.key("statisticalAreaError");
    j.number(statistical.details.sites[k].areaError);
    if (!a.label.empty()) {
      j.key("label");
      j.scalar(a.label);
    }
    j.endObject();
  }
  j.endArray();
  // A site model names its optimiser and gives each distribution as a whole and by its bins.
  if (!d.method.empty()) {
    j.key("method");
    j.scalar(d.method);
    j.key("distributions");
    j.beginArray();
    for (const DistributionDetails& x : d.distributions) {
      j.item();
      j.beginObject();
      j.key("site");
      j.scalar(x.site);
      j.key("variable");
      j.scalar(x.variable);
      j.key("mean");
      valueAndError(j, x.mean, x.meanError);
      j.key("sigma");
      valueAndError(j, x.sigma, x.sigmaError);
      j.key("area");
      valueAndError(j, x.area, x.areaError);
      j.key("bins");
      j.beginArray();
      for (size_t k = 0; k < x.centres.size(); ++k) {
        j.item();
        j.beginObject();
        j.key("centre");
        j.number(x.centres[k]);
        j.key("probability");
        j.number(x.probabilities[k]);
        j.key("error");
        j.number(x.errors[k]);
        j.endObject();
      }
      j.endArray();
      j.endObject();
    }
    j.endArray();
  }
  j.endObject();
}

}  // namespace

// A number as a law of a joint fit reads one.
ordered_json metadataValueJson(const std::string& text) {
  double number = 0.0;
  return joint::metadataNumber(text, number) ? ordered_json(number) : ordered_json(text);
}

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
                            const std::vector<std::string>& warnings, bool statisticalErrors,
                            const metadata::Values* metadata) {
  // An element of the document's list: indented by four.
  std::string out = "    ";
  // An entry of a small fit is about 5 KB: made in one piece, never moved.
  out.reserve(8192);
  JsonLayout layout(out, 4);
  spectrumJson(layout, file, o, names, warnings, statisticalErrors, metadata);
  layout.finish();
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
                           series.statisticalErrors, i < series.metadata.size() ? &series.metadata[i] : nullptr);
  }
  return doc + seriesJsonEnd(parts, outcomes.size());
}

}  // namespace qfv::batch
