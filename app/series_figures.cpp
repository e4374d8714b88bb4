#include "app/series_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/metadata_output.h"
#include "fit/joint/joint_model.h"

namespace qfv::batch {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool numberOf(const metadata::Values& values, const std::string& name, double& x) {
  for (const auto& [k, v] : values)
    if (k == name) return joint::metadataNumber(v, x);
  return false;
}

std::string labelOf(const std::string& file, const metadata::Values& values) {
  const std::string meta = metadataText(values);
  return meta.empty() ? file : file + ": " + meta;
}

// The variable of every spectrum, or why not.
std::vector<double> variableOf(const std::vector<metadata::Values>& metadata, const std::vector<std::string>& files,
                               const std::string& variable, std::string& problem) {
  std::vector<double> x;
  for (size_t k = 0; k < metadata.size(); ++k) {
    double v = 0.0;
    if (!numberOf(metadata[k], variable, v)) {
      problem = "--trend: " + files[k] + " has no number for " + variable;
      return {};
    }
    x.push_back(v);
  }
  return x;
}

}  // namespace

std::vector<std::string> trendNames(const std::string& list) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = std::min(list.find(',', at), list.size());
    if (comma > at) names.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return names;
}

std::string trendVariable(const std::vector<metadata::Values>& metadata, const std::string& given,
                          const std::string& lawVariable, std::string& problem) {
  if (!given.empty()) return given;
  if (!lawVariable.empty()) return lawVariable;
  for (const std::string& c : metadataColumns(metadata)) {
    bool all = !metadata.empty();
    for (const metadata::Values& v : metadata) {
      double x = 0.0;
      all = all && numberOf(v, c, x);
    }
    if (all) return c;
  }
  problem = "--trend needs a metadata variable that every spectrum has as a number (--metadata or --metadata-from-name)";
  return {};
}

SeriesFigure jointTrend(const JointTableInput& in, const std::vector<std::string>& names, const std::string& variable,
                        std::string& problem) {
  SeriesFigure f;
  f.xLabel = variable;
  const std::vector<double> x = variableOf(in.metadata, in.files, variable, problem);
  if (!problem.empty()) return f;
  std::vector<double> values;
  for (const joint::JointValueResult& v : in.outcome.values) values.push_back(v.value);
  for (const std::string& name : names) {
    TrendPanel panel;
    panel.name = name;
    int parameter = -1, site = -1;
    bool fraction = false;
    for (size_t p = 0; p < in.model.parameters.size(); ++p)
      if (in.model.parameters[p].name == name) parameter = static_cast<int>(p);
    for (size_t s = 0; s < in.model.sites.size(); ++s) {
      if (name == in.model.sites[s].name + "_area") site = static_cast<int>(s);
      if (name == in.model.sites[s].name + "_fraction") site = static_cast<int>(s), fraction = true;
    }
    if (parameter < 0 && site < 0) {
      problem = "--trend " + name + ": the model has no such value (a value such as fe.isomer_shift, or SITE_area, SITE_fraction)";
      return f;
    }
    for (size_t k = 0; k < in.outcome.spectra.size(); ++k) {
      const joint::JointSpectrumResult& r = in.outcome.spectra[k];
      if (parameter >= 0) {
        const sites::FittedValue& v = r.parameters[static_cast<size_t>(parameter)];
        panel.points.push_back({x[k], v.value, v.fixed ? kNaN : v.error});
      } else {
        const sites::SiteAreaValue& a = r.sites[static_cast<size_t>(site)];
        panel.points.push_back({x[k], fraction ? a.fraction : a.area, fraction ? a.fractionError : a.areaError});
      }
    }
    // The law through the points, on a fine grid over the variable's range.
    const joint::ParameterLaw* law = parameter >= 0 ? in.laws.lawOf(parameter) : nullptr;
    if (law && (law->kind == joint::LawKind::kShared || law->variable == variable) && !x.empty()) {
      const double lo = *std::min_element(x.begin(), x.end()), hi = *std::max_element(x.begin(), x.end());
      const double from = law->kind == joint::LawKind::kLinear ? lo : std::max(0.0, lo - 0.05 * (hi - lo));
      constexpr int kSamples = 200;
      for (int k = 0; k <= kSamples; ++k) {
        const double t = from + (hi - from) * k / kSamples;
        panel.law.push_back({t, joint::evaluateLaw(*law, values.data(), t).value});
      }
    }
    f.panels.push_back(std::move(panel));
  }
  return f;
}

SeriesFigure jointStack(const JointTableInput& in, const std::vector<joint::JointSpectrum>& spectra) {
  SeriesFigure f;
  f.stack = true;
  f.xLabel = "Velocity (mm/s)";
  for (size_t k = 0; k < spectra.size() && k < in.outcome.spectra.size(); ++k) {
    StackedSpectrum s;
    s.label = labelOf(in.files[k], in.metadata[k]);
    const joint::JointSpectrum& sp = spectra[k];
    for (size_t i = 0; i < sp.counts.size(); ++i) {
      if (!(sp.weights[i] > 0.0)) continue;
      s.data.push_back({sp.velocity[i], sp.counts[i], 1.0 / std::sqrt(sp.weights[i])});
      s.fit.push_back({sp.velocity[i], in.outcome.spectra[k].curve[i]});
    }
    f.spectra.push_back(std::move(s));
  }
  return f;
}

SeriesFigure outcomeTrend(const std::vector<std::string>& files, const std::vector<std::string>& names,
                          const std::vector<std::string>& siteNames, const std::vector<SpectrumOutcome>& outcomes,
                          const std::vector<metadata::Values>& metadata, const std::vector<std::string>& wanted,
                          const std::string& variable, std::string& problem) {
  SeriesFigure f;
  f.xLabel = variable;
  const std::vector<double> x = variableOf(metadata, files, variable, problem);
  if (!problem.empty()) return f;
  for (const std::string& name : wanted) {
    const size_t index = static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    // A site's area or fraction, by its column's name in the table.
    size_t site = siteNames.size();
    bool fraction = false;
    for (size_t s = 0; s < siteNames.size() && index == names.size(); ++s) {
      if (name == siteNames[s] + "_area") site = s;
      if (name == siteNames[s] + "_fraction") site = s, fraction = true;
    }
    if (index == names.size() && site == siteNames.size()) {
      problem = "--trend " + name + ": no value of that name (the values are named as the table's columns, a site's as SITE_area or SITE_fraction)";
      return f;
    }
    TrendPanel panel;
    panel.name = name;
    for (size_t k = 0; k < outcomes.size(); ++k) {
      const SpectrumOutcome& o = outcomes[k];
      if (o.status == FitStatus::kError) continue;
      if (site < siteNames.size()) {
        if (site >= o.details.sites.size()) continue;
        const SiteArea& a = o.details.sites[site];
        panel.points.push_back({x[k], fraction ? a.fraction : a.area, fraction ? a.fractionError : a.areaError});
        continue;
      }
      if (index >= o.values.size()) continue;
      const bool fixed = index < o.fixed.size() && o.fixed[index];
      panel.points.push_back({x[k], o.values[index], fixed ? kNaN : o.errors[index]});
    }
    f.panels.push_back(std::move(panel));
  }
  return f;
}

SeriesFigure outcomeStack(const std::vector<std::string>& files, const std::vector<SpectrumOutcome>& outcomes,
                          const std::vector<metadata::Values>& metadata) {
  SeriesFigure f;
  f.stack = true;
  for (size_t k = 0; k < outcomes.size(); ++k) {
    if (!outcomes[k].figure) continue;
    const Figure& g = *outcomes[k].figure;
    f.xLabel = g.xLabel;
    StackedSpectrum s;
    s.label = labelOf(files[k], k < metadata.size() ? metadata[k] : metadata::Values{});
    s.data = g.data;
    s.fit = g.fit;
    f.spectra.push_back(std::move(s));
  }
  return f;
}

}  // namespace qfv::batch
