#include "job/fit_details.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "state/state.h"
#include "fit/normal_equations.h"
#include "platform/cp437.h"

namespace qfv::batch {

namespace {

using nlohmann::json;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// JSON has no NaN: it travels as null.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
double numberOf(const json& j) { return j.is_number() ? j.get<double>() : kNan; }

json numbers(const std::vector<double>& v) {
  json a = json::array();
  for (double x : v) a.push_back(number(x));
  return a;
}

}  // namespace

std::vector<double> freeCovariance(const FitResult& result, bool correlationNormalised) {
  const int n = std::clamp(result.freeCount, 0, kMaxParams);
  std::vector<double> c(static_cast<size_t>(n * n), kNan);
  const float reduced = result.state.chiSquareReduced;
  const double f2 = reduced >= 1.0f ? static_cast<double>(reduced) : 1.0;
  for (int k = 1; k <= n; ++k) {
    for (int l = 1; l <= n; ++l) {
      const double a = static_cast<double>(result.normalMatrix[FitResult::nm(k, l)]);
      double v;
      if (correlationNormalised) {
        // The inverse was scaled to correlations; the errors still carry its diagonal.
        v = a * static_cast<double>(paramError(result, k)) * static_cast<double>(paramError(result, l));
        if (k == l) v = static_cast<double>(paramError(result, k)) * static_cast<double>(paramError(result, k));
      } else {
        v = 2.0 * a * f2;
      }
      c[static_cast<size_t>((k - 1) * n + (l - 1))] = v;
    }
  }
  return c;
}

std::vector<double> correlationOf(const std::vector<double>& c, size_t n) {
  std::vector<double> r(n * n, kNan);
  for (size_t k = 0; k < n; ++k)
    for (size_t l = 0; l < n; ++l) {
      const double d = c[k * n + k] * c[l * n + l];
      if (d > 0.0 && std::isfinite(d)) r[k * n + l] = c[k * n + l] / std::sqrt(d);
    }
  return r;
}

SpectrumDetails collectDetails(Session& s, const FitModel& asRead, float velocityPerChannel,
                               const std::vector<float>& values) {
  SpectrumDetails d;
  d.present = true;
  d.title = cp437ToUtf8(s.spectrum.title.trimmed());
  if (s.flags.calibrated) {
    d.calibration = s.flags.linearScale ? "linear" : "sinusoidal";
    d.calFactor = static_cast<double>(s.calibration.calFactor);
    d.calCentre = static_cast<double>(s.calibration.calCentre);
    d.calAmplitude = static_cast<double>(s.calibration.calAmplitude);
  }
  d.fitFirst = s.spectrum.fitFirst;
  d.fitLast = s.spectrum.fitLast;
  d.degreesOfFreedom = s.fitResult.state.degreesOfFreedom;
  d.intensityMode = s.spectrum.intensityMode;
  d.areaUnit = s.flags.calibrated ? "counts*mm/s" : "counts*channels";
  for (int k = 1; k <= s.fitResult.freeCount; ++k)
    d.freeFull.push_back(s.fitResult.paramIndex[static_cast<size_t>(k - 1)]);
  d.covariance = freeCovariance(s.fitResult, s.profile.option(Option::kCorrelationMatrix) >= 0);

  SiteAreaRequest request;
  request.model = &asRead;
  request.values.assign(values.begin(), values.end());
  request.freeFull = d.freeFull;
  request.covariance = d.covariance;
  request.intensityMode = s.spectrum.intensityMode;
  request.velocityPerChannel = static_cast<double>(velocityPerChannel);
  d.sites = siteAreas(request, groupSites(asRead));
  for (SiteArea& a : d.sites) a.name = cp437ToUtf8(a.name);  // the outputs' names are UTF-8, as a model's are
  return d;
}

std::string encodeDetails(const SpectrumDetails& d) {
  json j;
  j["present"] = d.present;
  j["title"] = d.title;
  j["calibration"] = d.calibration;
  j["calFactor"] = number(d.calFactor);
  j["calCentre"] = number(d.calCentre);
  j["calAmplitude"] = number(d.calAmplitude);
  j["fitFirst"] = d.fitFirst;
  j["fitLast"] = d.fitLast;
  j["degreesOfFreedom"] = d.degreesOfFreedom;
  j["intensityMode"] = d.intensityMode;
  j["areaUnit"] = d.areaUnit;
  j["freeFull"] = d.freeFull;
  j["covariance"] = numbers(d.covariance);
  json sites = json::array();
  for (const SiteArea& s : d.sites)
    sites.push_back({{"name", s.name},
                     {"area", number(s.area)},
                     {"areaError", number(s.areaError)},
                     {"fraction", number(s.fraction)},
                     {"fractionError", number(s.fractionError)},
                     {"label", s.label}});
  j["sites"] = sites;
  j["method"] = d.method;
  json distributions = json::array();
  for (const DistributionDetails& x : d.distributions)
    distributions.push_back({{"site", x.site},
                             {"variable", x.variable},
                             {"mean", {number(x.mean), number(x.meanError)}},
                             {"sigma", {number(x.sigma), number(x.sigmaError)}},
                             {"area", {number(x.area), number(x.areaError)}},
                             {"centres", numbers(x.centres)},
                             {"probabilities", numbers(x.probabilities)},
                             {"errors", numbers(x.errors)}});
  j["distributions"] = distributions;
  // Titles may hold any byte; invalid UTF-8 is replaced rather than refused.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool decodeDetails(const std::string& text, SpectrumDetails& d) {
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  try {
    d = SpectrumDetails{};
    d.present = j.at("present").get<bool>();
    d.title = j.at("title").get<std::string>();
    d.calibration = j.at("calibration").get<std::string>();
    d.calFactor = numberOf(j.at("calFactor"));
    d.calCentre = numberOf(j.at("calCentre"));
    d.calAmplitude = numberOf(j.at("calAmplitude"));
    d.fitFirst = j.at("fitFirst").get<int32_t>();
    d.fitLast = j.at("fitLast").get<int32_t>();
    d.degreesOfFreedom = j.at("degreesOfFreedom").get<int32_t>();
    d.intensityMode = j.at("intensityMode").get<bool>();
    d.areaUnit = j.at("areaUnit").get<std::string>();
    d.freeFull = j.at("freeFull").get<std::vector<int>>();
    for (const json& v : j.at("covariance")) d.covariance.push_back(numberOf(v));
    for (const json& s : j.at("sites"))
      d.sites.push_back({s.at("name").get<std::string>(), numberOf(s.at("area")), numberOf(s.at("areaError")),
                         numberOf(s.at("fraction")), numberOf(s.at("fractionError")), s.value("label", std::string())});
    d.method = j.at("method").get<std::string>();
    for (const json& x : j.at("distributions")) {
      DistributionDetails e;
      e.site = x.at("site").get<std::string>();
      e.variable = x.at("variable").get<std::string>();
      e.mean = numberOf(x.at("mean").at(0)), e.meanError = numberOf(x.at("mean").at(1));
      e.sigma = numberOf(x.at("sigma").at(0)), e.sigmaError = numberOf(x.at("sigma").at(1));
      e.area = numberOf(x.at("area").at(0)), e.areaError = numberOf(x.at("area").at(1));
      for (const json& v : x.at("centres")) e.centres.push_back(numberOf(v));
      for (const json& v : x.at("probabilities")) e.probabilities.push_back(numberOf(v));
      for (const json& v : x.at("errors")) e.errors.push_back(numberOf(v));
      d.distributions.push_back(std::move(e));
    }
  } catch (const json::exception&) {
    return false;
  }
  return d.covariance.size() == d.freeFull.size() * d.freeFull.size();
}

}  // namespace qfv::batch
