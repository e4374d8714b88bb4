#include "app/joint_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qfv::batch {

namespace {

std::string metadataValue(const metadata::Values& values, const std::string& name) {
  for (const auto& [k, v] : values)
    if (k == name) return v;
  return {};
}

std::string row(const std::vector<std::string>& fields) {
  std::string r;
  for (size_t k = 0; k < fields.size(); ++k) r += (k ? "," : "") + fields[k];
  return r + "\n";
}

bool atBound(double value, bool fixed, double min, double max) { return !fixed && (value <= min || value >= max); }

}  // namespace

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string csvNumber(double value) {
  if (!std::isfinite(value)) return {};
  char s[40];
  std::snprintf(s, sizeof s, "%.17g", value);
  return s;
}

std::vector<std::string> metadataColumns(const std::vector<metadata::Values>& metadata) {
  std::vector<std::string> names;
  for (const metadata::Values& v : metadata)
    for (const auto& [k, value] : v)
      if (std::find(names.begin(), names.end(), k) == names.end()) names.push_back(k);
  return names;
}

std::string jointWideTable(const JointTableInput& in) {
  const std::vector<std::string> columns = metadataColumns(in.metadata);
  std::vector<std::string> header{"file"};
  for (const std::string& c : columns) header.push_back(csvField(c));
  for (const char* c : {"status", "chi_square", "channels"}) header.emplace_back(c);
  for (const sites::Parameter& p : in.model.parameters)
    for (const char* suffix : {"", "_error", "_fixed"}) header.push_back(csvField(p.name + suffix));
  for (const sites::Site& s : in.model.sites)
    if (sites::isDistribution(s.kind))
      for (const char* suffix : {".mean", ".mean_error", ".sigma", ".sigma_error", ".area", ".area_error"})
        header.push_back(csvField(s.name + suffix));
  for (const sites::Site& s : in.model.sites)
    for (const char* suffix : {"_area", "_area_error", "_fraction", "_fraction_error"})
      header.push_back(csvField(s.name + suffix));
  std::string t = row(header);
  for (size_t k = 0; k < in.outcome.spectra.size(); ++k) {
    const joint::JointSpectrumResult& r = in.outcome.spectra[k];
    std::vector<std::string> f{csvField(in.files[k])};
    for (const std::string& c : columns) f.push_back(csvField(metadataValue(in.metadata[k], c)));
    f.emplace_back(joint::jointStatusName(in.outcome.status));
    f.push_back(csvNumber(r.chiSquare));
    f.push_back(std::to_string(r.weightedChannels));
    for (const sites::FittedValue& v : r.parameters) {
      f.push_back(csvNumber(v.value));
      f.push_back(v.fixed ? std::string() : csvNumber(v.error));
      f.emplace_back(v.fixed ? "1" : "0");
    }
    for (const sites::DistributionResult& d : r.distributions)
      for (double x : {d.mean, d.meanError, d.sigma, d.sigmaError, d.area, d.areaError}) f.push_back(csvNumber(x));
    for (const sites::SiteAreaValue& s : r.sites)
      for (double x : {s.area, s.areaError, s.fraction, s.fractionError}) f.push_back(csvNumber(x));
    t += row(f);
  }
  return t;
}

std::string jointTidyTable(const JointTableInput& in) {
  const std::vector<std::string> columns = metadataColumns(in.metadata);
  std::vector<std::string> header{"spectrum"};
  for (const std::string& c : columns) header.push_back(csvField(c));
  for (const char* c : {"name", "value", "error", "fixed", "at_bound", "status"}) header.emplace_back(c);
  std::string t = row(header);
  const std::string status = joint::jointStatusName(in.outcome.status);
  auto add = [&](const std::string& spectrum, const metadata::Values* meta, const std::string& name, double value,
                 double error, bool fixed, bool bound) {
    std::vector<std::string> f{csvField(spectrum)};
    for (const std::string& c : columns) f.push_back(meta ? csvField(metadataValue(*meta, c)) : std::string());
    f.push_back(csvField(name));
    f.push_back(csvNumber(value));
    f.push_back(fixed ? std::string() : csvNumber(error));
    f.emplace_back(fixed ? "1" : "0");
    f.emplace_back(bound ? "1" : "0");
    f.push_back(status);
    t += row(f);
  };
  for (const joint::JointValueResult& v : in.outcome.values) {
    const joint::JointValue* laws = nullptr;
    for (const joint::JointValue& s : in.laws.values)
      if (s.name == v.name) laws = &s;
    add("", nullptr, v.name, v.value, v.error, v.fixed, laws && atBound(v.value, v.fixed, laws->min, laws->max));
  }
  for (size_t k = 0; k < in.outcome.spectra.size(); ++k) {
    const joint::JointSpectrumResult& r = in.outcome.spectra[k];
    for (size_t p = 0; p < r.parameters.size(); ++p) {
      const sites::FittedValue& v = r.parameters[p];
      const sites::Parameter& q = in.model.parameters[p];
      // A value that follows a law is bounded through the law's values, not its own.
      const bool own = !in.laws.lawOf(static_cast<int>(p)) && q.tie < 0;
      add(in.files[k], &in.metadata[k], v.name, v.value, v.error, v.fixed, own && atBound(v.value, v.fixed, q.min, q.max));
    }
    for (const sites::DistributionResult& d : r.distributions) {
      add(in.files[k], &in.metadata[k], d.site + ".mean", d.mean, d.meanError, false, false);
      add(in.files[k], &in.metadata[k], d.site + ".sigma", d.sigma, d.sigmaError, false, false);
      add(in.files[k], &in.metadata[k], d.site + ".area", d.area, d.areaError, false, false);
    }
    for (const sites::SiteAreaValue& s : r.sites) {
      add(in.files[k], &in.metadata[k], s.name + "_area", s.area, s.areaError, false, false);
      add(in.files[k], &in.metadata[k], s.name + "_fraction", s.fraction, s.fractionError, false, false);
    }
  }
  return t;
}

}  // namespace qfv::batch
