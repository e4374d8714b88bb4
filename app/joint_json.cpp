#include "app/joint_json.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/fit_json.h"

namespace qfv::batch {

namespace {

using nlohmann::ordered_json;

ordered_json number(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

}  // namespace

std::string jointJson(const JointTableInput& in, const std::string& modelFile) {
  const joint::JointOutcome& o = in.outcome;
  ordered_json doc;
  doc["format"] = "qfv fit joint";
  doc["version"] = 1;
  doc["model"] = modelFile;
  doc["status"] = joint::jointStatusName(o.status);
  doc["reason"] = o.message.empty() ? ordered_json(nullptr) : ordered_json(o.message);
  doc["iterations"] = o.iterations;
  doc["chiSquare"] = number(o.chiSquare);
  doc["reducedChiSquare"] = number(o.reducedChiSquare);
  doc["degreesOfFreedom"] = o.degreesOfFreedom;
  ordered_json values = ordered_json::array();
  std::vector<int> index;  // each free series value's place in the covariance
  const int top = static_cast<int>(o.names.size()) - static_cast<int>(std::count_if(o.values.begin(), o.values.end(), [](const auto& v) { return !v.fixed; }));
  int next = top;
  for (const joint::JointValueResult& v : o.values) {
    values.push_back({{"name", v.name},
                      {"parameter", v.parameter},
                      {"law", joint::lawName(v.law)},
                      {"variable", v.variable.empty() ? ordered_json(nullptr) : ordered_json(v.variable)},
                      {"value", number(v.value)},
                      {"error", v.fixed ? ordered_json(nullptr) : number(v.error)},
                      {"fixed", v.fixed}});
    if (!v.fixed) index.push_back(next++);
  }
  doc["values"] = values;
  // The covariance of the series' free values (the whole one, over every spectrum's values too,
  // is in Python's qfv.fit_joint).
  ordered_json matrix = ordered_json::array();
  for (int a : index) {
    ordered_json row = ordered_json::array();
    for (int b : index) row.push_back(o.covarianceDefined ? number(o.covarianceAt(a, b)) : ordered_json(nullptr));
    matrix.push_back(row);
  }
  ordered_json names = ordered_json::array();
  for (int a : index) names.push_back(o.names[static_cast<size_t>(a)]);
  doc["covariance"] = {{"values", names}, {"matrix", matrix}};
  ordered_json spectra = ordered_json::array();
  for (size_t k = 0; k < o.spectra.size(); ++k) {
    const joint::JointSpectrumResult& r = o.spectra[k];
    ordered_json s;
    s["file"] = in.files[k];
    ordered_json meta = ordered_json::object();
    for (const auto& [key, value] : in.metadata[k]) meta[key] = metadataValueJson(value);
    s["metadata"] = meta;
    s["chiSquare"] = number(r.chiSquare);
    s["channels"] = r.weightedChannels;
    ordered_json parameters = ordered_json::array();
    for (size_t p = 0; p < r.parameters.size(); ++p) {
      const sites::FittedValue& v = r.parameters[p];
      const joint::ParameterLaw* law = in.laws.lawOf(static_cast<int>(p));
      parameters.push_back({{"name", v.name},
                            {"value", number(v.value)},
                            {"error", v.fixed ? ordered_json(nullptr) : number(v.error)},
                            {"fixed", v.fixed},
                            {"law", law ? ordered_json(joint::lawName(law->kind)) : ordered_json(nullptr)}});
    }
    s["parameters"] = parameters;
    ordered_json distributions = ordered_json::array();
    for (const sites::DistributionResult& d : r.distributions) {
      ordered_json bins = ordered_json::array();
      for (const sites::BinValue& b : d.bins)
        bins.push_back({{"centre", number(b.centre)}, {"probability", number(b.probability)}, {"error", number(b.error)}});
      distributions.push_back({{"site", d.site},
                               {"variable", d.variable},
                               {"mean", {{"value", number(d.mean)}, {"error", number(d.meanError)}}},
                               {"sigma", {{"value", number(d.sigma)}, {"error", number(d.sigmaError)}}},
                               {"area", {{"value", number(d.area)}, {"error", number(d.areaError)}}},
                               {"bins", bins}});
    }
    s["distributions"] = distributions;
    ordered_json sites = ordered_json::array();
    for (size_t j = 0; j < r.sites.size(); ++j) {
      const sites::SiteAreaValue& a = r.sites[j];
      sites.push_back({{"name", a.name},
                       {"area", number(a.area)},
                       {"areaError", number(a.areaError)},
                       {"fraction", number(a.fraction)},
                       {"fractionError", number(a.fractionError)}});
      if (!in.model.sites[j].label.empty()) sites.back()["label"] = in.model.sites[j].label;
    }
    s["sites"] = sites;
    spectra.push_back(s);
  }
  doc["spectra"] = spectra;
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace qfv::batch
