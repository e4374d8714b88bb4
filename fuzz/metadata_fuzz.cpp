// Metadata tables and name patterns: the CSV reader on any text either names what is wrong
// or gives a table of one value a named column in every row; the input's first line, as a
// pattern, either compiles with a named group or is refused, and a match gives values of its
// groups' names only.
#include <algorithm>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "spectrum/metadata.h"

using namespace qfv;
using namespace qfv::metadata;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TableRead r = readMetadataText(text, "meta.csv");
  if (!r.ok) {
    fuzz::require(r.message.rfind("meta.csv", 0) == 0 && r.message.size() > 9, "a refused table says why");
  } else {
    const MetadataTable& t = r.table;
    fuzz::require(t.files.size() == t.rows.size(), "a row a file");
    for (const auto& row : t.rows) fuzz::require(row.size() == t.columns.size(), "a value a column");
    for (const std::string& f : t.files) fuzz::require(!f.empty(), "every row names its file");
  }
  const size_t end = text.find('\n');
  std::string error;
  const auto pattern = NamePattern::compile(std::string(text.substr(0, end)), error);
  fuzz::require(pattern || !error.empty(), "a refused pattern says why");
  if (pattern) {
    Values v;
    pattern->match(end == std::string_view::npos ? std::string_view() : text.substr(end + 1), v);
    for (const auto& [name, value] : v) fuzz::require(!name.empty(), "a value of a named group");
    Sources s;
    if (r.ok) s.table = std::make_shared<const MetadataTable>(r.table);
    s.pattern = pattern;
    const std::string problem = spectrumValues(s, r.ok && !r.table.files.empty() ? r.table.files[0] : "X.ASC", "title", v);
    fuzz::require(problem.empty() || !v.empty() || problem.find(':') != std::string::npos, "a problem names its spectrum");
  }
  return 0;
}
