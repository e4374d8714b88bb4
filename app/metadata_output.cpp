#include "app/metadata_output.h"
#include "dialogs/working_forms.h"

#include <algorithm>
#include <cmath>

#include "app/fit_output.h"
#include "app/joint_tables.h"

namespace qfv::batch {

namespace {

// The tidy table's columns after the metadata.
const char* const kTidyColumns[] = {"name", "value", "error", "fixed", "at_bound", "status"};

}  // namespace

std::string metadataSources(const FitOptions& options, metadata::Sources& sources) {
  if (!options.metadata.empty()) {
    metadata::TableRead t = metadata::readMetadataFile(options.metadata);
    if (!t.ok) return "--metadata " + t.message;
    sources.table = std::make_shared<const metadata::MetadataTable>(std::move(t.table));
  }
  if (!options.metadataFromName.empty()) {
    std::string error;
    sources.pattern = metadata::NamePattern::compile(options.metadataFromName, error);
    if (!sources.pattern) return "--metadata-from-name: " + error;
  }
  return {};
}

std::string metadataText(const metadata::Values& values) {
  std::string t;
  for (const auto& [name, value] : values) t += (t.empty() ? "" : ", ") + name + " " + value;
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return t;
}

std::string metadataColumnClash(const metadata::Sources& sources, const std::vector<std::string>& own,
                                const std::string& table) {
  for (const std::string& c : metadata::columnNames(sources)) {
    if (std::find(own.begin(), own.end(), c) == own.end()) continue;
    const bool fromTable = sources.table && std::find(sources.table->columns.begin(), sources.table->columns.end(), c) !=
                                                sources.table->columns.end();
    return (fromTable ? "--metadata " + sources.table->path + ": its column " : "--metadata-from-name: its group ") + c +
           " takes the name of a column " + table + " writes; give it another name";
  }
  return {};
}

std::string tidyColumnClash(const metadata::Sources& sources) {
  std::vector<std::string> own{"spectrum"};
  own.insert(own.end(), std::begin(kTidyColumns), std::end(kTidyColumns));
  return metadataColumnClash(sources, own, "--table");
}

std::vector<std::string> metadataFields(const std::vector<std::string>& columns, const metadata::Values& values) {
  std::vector<std::string> fields(columns.size());
  for (size_t c = 0; c < columns.size(); ++c)
    for (const auto& [name, value] : values)
      if (name == columns[c]) fields[c] = value;
  return fields;
}

std::string tidyTable(const TidyInput& in) {
  const std::vector<std::string> columns = metadataColumns(in.metadata);
  std::string t = "spectrum";
  for (const std::string& c : columns) t += "," + csvField(c);
  for (const char* c : kTidyColumns) t += std::string(",") + c;
  t += "\n";
  for (size_t i = 0; i < in.outcomes.size(); ++i) {
    const SpectrumOutcome& o = in.outcomes[i];
    std::string lead = csvField(in.files[i]);
    for (const std::string& value : metadataFields(columns, i < in.metadata.size() ? in.metadata[i] : metadata::Values{}))
      lead += "," + csvField(value);
    const std::string status = statusName(o);
    for (size_t k = 0; k < o.values.size() && k < in.names.size(); ++k) {
      const bool fixed = k < o.fixed.size() && o.fixed[k];
      const double v = o.values[k], e = o.errors[k];
      const bool bound = !fixed && k < in.lower.size() && (v <= in.lower[k] || v >= in.upper[k]);
      t += lead + "," + csvField(in.names[k]) + "," + csvNumber(v) + "," + (fixed ? std::string() : csvNumber(e)) + "," +
           (fixed ? "1" : "0") + "," + (bound ? "1" : "0") + "," + status + "\n";
    }
    for (const SiteArea& s : o.details.sites) {
      t += lead + "," + csvField(s.name + "_area") + "," + csvNumber(s.area) + "," + csvNumber(s.areaError) + ",0,0," + status + "\n";
      t += lead + "," + csvField(s.name + "_fraction") + "," + csvNumber(s.fraction) + "," + csvNumber(s.fractionError) +
           ",0,0," + status + "\n";
    }
  }
  return t;
}

}  // namespace qfv::batch
