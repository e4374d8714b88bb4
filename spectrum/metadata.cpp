#include "spectrum/metadata.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <filesystem>

#include "io/unit.h"

namespace qfv::metadata {

namespace {

std::string trimmed(std::string s) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// One record of RFC 4180 CSV from text at pos: fields, quoted ones with "" for a quote; line
// counts the lines passed. False with why when a quote is left open.
bool nextRecord(std::string_view text, size_t& pos, int& line, std::vector<std::string>& fields, std::string& why) {
  fields.assign(1, std::string());
  bool quoted = false, wasQuoted = false;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (quoted) {
      if (c == '"') {
        if (pos < text.size() && text[pos] == '"') {
          fields.back() += '"';
          ++pos;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        fields.back() += c;
      }
      continue;
    }
    if (c == '"' && trimmed(fields.back()).empty() && !wasQuoted) {
      fields.back().clear();
      quoted = wasQuoted = true;
    } else if (c == ',') {
      fields.emplace_back();
      wasQuoted = false;
    } else if (c == '\n') {
      ++line;
      break;
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  if (quoted) {
    why = "a quoted field is not closed";
    return false;
  }
  for (std::string& f : fields) f = trimmed(f);
  return true;
}

}  // namespace

TableRead readMetadataText(std::string_view text, const std::string& path) {
  TableRead r;
  r.table.path = path;
  auto fail = [&](int line, const std::string& what) {
    r.message = path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what;
    r.table = MetadataTable{};
    return r;
  };
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  int line = 1;
  std::vector<std::string> fields;
  std::string why;
  int fileColumn = -1;
  std::vector<std::string> header;
  while (pos < text.size()) {
    const int at = line;
    if (!nextRecord(text, pos, line, fields, why)) return fail(at, why);
    if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
    if (header.empty()) {
      header = fields;
      for (size_t k = 0; k < header.size(); ++k) {
        if (header[k].empty()) return fail(at, "column " + std::to_string(k + 1) + " of the header has no name");
        if (std::count(header.begin(), header.end(), header[k]) > 1) return fail(at, "the column " + header[k] + " is named twice");
        if (header[k] == "file") fileColumn = static_cast<int>(k);
        else r.table.columns.push_back(header[k]);
      }
      if (fileColumn < 0) return fail(at, "the header has no column \"file\" (the spectrum each row belongs to)");
      continue;
    }
    if (fields.size() != header.size())
      return fail(at, std::to_string(fields.size()) + " fields where the header names " + std::to_string(header.size()));
    const std::string& file = fields[static_cast<size_t>(fileColumn)];
    if (file.empty()) return fail(at, "the row names no file");
    if (std::find(r.table.files.begin(), r.table.files.end(), file) != r.table.files.end())
      return fail(at, file + " has a row already");
    r.table.files.push_back(file);
    std::vector<std::string> row;
    for (size_t k = 0; k < fields.size(); ++k)
      if (static_cast<int>(k) != fileColumn) row.push_back(fields[k]);
    r.table.rows.push_back(std::move(row));
  }
  if (header.empty()) return fail(0, "the file is empty (it needs a header row with a column \"file\")");
  r.ok = true;
  return r;
}

TableRead readMetadataFile(const std::string& path) {
  std::string text;
  switch (io::readFileUpTo(path, text, kMaxMetadataBytes)) {
    case io::ReadOutcome::kRead: return readMetadataText(text, path);
    case io::ReadOutcome::kCannotOpen: {
      TableRead r;
      r.message = path + ": cannot be read";
      return r;
    }
    case io::ReadOutcome::kTooLarge: break;
  }
  TableRead r;
  r.message = path + ": larger than " + std::to_string(kMaxMetadataBytes >> 20) + " MB, too large for a metadata table";
  return r;
}

std::shared_ptr<const NamePattern> NamePattern::compile(const std::string& pattern, std::string& error) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF, &code, &offset, nullptr);
  if (!re) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(code, message, sizeof message);
    error = "the pattern " + pattern + " does not compile at " + std::to_string(offset) + ": " +
            reinterpret_cast<const char*>(message);
    return nullptr;
  }
  std::shared_ptr<NamePattern> p(new NamePattern);
  p->text_ = pattern;
  p->code_ = re;
  uint32_t count = 0, size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(re, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(re, PCRE2_INFO_NAMEENTRYSIZE, &size);
  pcre2_pattern_info(re, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < count; ++i) {
    const PCRE2_SPTR entry = table + i * size;
    p->groups_.emplace_back((entry[0] << 8) | entry[1], reinterpret_cast<const char*>(entry + 2));
  }
  std::sort(p->groups_.begin(), p->groups_.end());
  if (p->groups_.empty()) {
    error = "the pattern " + pattern + " names no group (give one as (?<temperature>[0-9.]+))";
    return nullptr;
  }
  return p;
}

NamePattern::~NamePattern() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

bool NamePattern::match(std::string_view text, Values& values) const {
  pcre2_code* re = static_cast<pcre2_code*>(code_);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(re, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  // A pattern that backtracks without end over a long name gives up instead.
  pcre2_set_match_limit(context, 1000000);
  pcre2_set_depth_limit(context, 10000);
  const int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, context);
  bool matched = rc > 0;
  if (matched) {
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data);
    for (const auto& [group, name] : groups_) {
      if (group >= rc || v[2 * group] == PCRE2_UNSET) continue;
      values.emplace_back(name, std::string(text.substr(v[2 * group], v[2 * group + 1] - v[2 * group])));
    }
  }
  pcre2_match_context_free(context);
  pcre2_match_data_free(data);
  return matched;
}

std::vector<std::string> NamePattern::names() const {
  std::vector<std::string> n;
  for (const auto& group : groups_) n.push_back(group.second);
  return n;
}

std::vector<std::string> columnNames(const Sources& sources) {
  std::vector<std::string> names;
  if (sources.table) names = sources.table->columns;
  if (sources.pattern)
    for (const std::string& n : sources.pattern->names())
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  return names;
}

std::string spectrumValues(const Sources& sources, const std::string& path, const std::string& title, Values& values) {
  values.clear();
  const std::string name = std::filesystem::path(path).filename().string();
  if (sources.table) {
    const MetadataTable& t = *sources.table;
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    size_t row = t.files.size();
    for (size_t k = 0; k < t.files.size() && row == t.files.size(); ++k)
      if (t.files[k] == path || std::filesystem::path(t.files[k]).lexically_normal().string() == normal) row = k;
    for (size_t k = 0; k < t.files.size() && row == t.files.size(); ++k)
      if (t.files[k] == name) row = k;
    if (row == t.files.size()) return path + ": no row of " + t.path + " names it (its file column names " + std::to_string(t.files.size()) + " spectra)";
    for (size_t c = 0; c < t.columns.size(); ++c) values.emplace_back(t.columns[c], t.rows[row][c]);
  }
  if (sources.pattern) {
    Values found;
    if (!sources.pattern->match(name, found) && !sources.pattern->match(title, found))
      return path + ": the pattern " + sources.pattern->text() + " matches neither the file name " + name + " nor the title \"" +
             title + "\"";
    // A plain reference: clang 14 lambdas cannot capture a structured binding.
    for (const auto& entry : found)
      if (std::none_of(values.begin(), values.end(), [&](const auto& e) { return e.first == entry.first; }))
        values.push_back(entry);
  }
  return {};
}

}  // namespace qfv::metadata
