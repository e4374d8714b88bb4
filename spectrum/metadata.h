#pragma once
// What is known of a spectrum besides its counts (a temperature, a field, a time): a table of
// values by file name, and values taken from the file name or the title by a pattern.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qfv::metadata {

// A spectrum's values: (name, value as written), in the order of their sources.
using Values = std::vector<std::pair<std::string, std::string>>;

// A CSV table with a header row: a column "file" and any named columns.
struct MetadataTable {
  std::string path;
  std::vector<std::string> columns;  // the named columns, "file" left out
  std::vector<std::string> files;
  std::vector<std::vector<std::string>> rows;  // by file, one value a column
};

struct TableRead {
  bool ok = false;
  std::string message;  // "FILE:LINE: what is wrong"
  MetadataTable table;
};

// The largest metadata file read: a series of thousands of spectra is well below it.
constexpr size_t kMaxMetadataBytes = size_t{4} << 20;

TableRead readMetadataText(std::string_view text, const std::string& path);
TableRead readMetadataFile(const std::string& path);

// A regular expression with named groups, as "T(?<temperature>[0-9.]+)K"; each named group
// that takes part in a match gives a value of that name.
class NamePattern {
 public:
  // An empty pointer and the reason when the pattern does not compile or names no group.
  static std::shared_ptr<const NamePattern> compile(const std::string& pattern, std::string& error);
  ~NamePattern();
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;
  // The values of a match in text; false when it does not match.
  bool match(std::string_view text, Values& values) const;
  const std::string& text() const { return text_; }
  // The names of its groups, in the order they open.
  std::vector<std::string> names() const;

 private:
  NamePattern() = default;
  std::string text_;
  void* code_ = nullptr;
  std::vector<std::pair<int, std::string>> groups_;  // group number, name
};

struct Sources {
  std::shared_ptr<const MetadataTable> table;
  std::shared_ptr<const NamePattern> pattern;
  bool empty() const { return !table && !pattern; }
};

// Every name the sources can give, known before any spectrum is read: the table's columns in
// its order, then the pattern's groups the table does not name.
std::vector<std::string> columnNames(const Sources& sources);

// The values of the spectrum at path (as given) with its title: its row of the table (found by
// the path or its file name), then the pattern's groups over the file name, else over the title
// (a name the table gives keeps the table's value). Empty, or why there are none.
std::string spectrumValues(const Sources& sources, const std::string& path, const std::string& title, Values& values);

}  // namespace qfv::metadata
