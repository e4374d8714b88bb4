#include "io/csv_writer.h"

namespace qfv::io {

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string csvRecord(const std::vector<std::string>& fields) {
  std::string r;
  for (size_t i = 0; i < fields.size(); ++i) r += (i ? "," : "") + csvField(fields[i]);
  return r + "\n";
}

std::string csvAppendField(std::string record, std::string_view field) {
  if (!record.empty() && record.back() == '\n') record.pop_back();
  return record + "," + csvField(field) + "\n";
}

}  // namespace qfv::io
