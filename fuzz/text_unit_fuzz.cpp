// Text files read line by line through a unit, and the field reader Iw on each line: the
// lines written back and read again are the same lines.
#include "fuzz/support/fuzz_support.h"
#include "dialogs/working_forms.h"
#include "io/format.h"
#include "io/unit.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  // Widths run from 0 to 23, so the field may be empty or wider than the line.
  const int width = input.byte() % 24;
  const std::string_view bytes = input.rest();
  fuzz::writeWorkFile("LINES.TXT", bytes);

  std::vector<std::string> lines;
  {
    io::TextFileUnit in(fuzz::workPath("LINES.TXT"), true);
    std::string line;
    while (lines.size() <= bytes.size() && in.readRecord(line)) lines.push_back(line);
    in.close();
  }
  size_t ends = 0;
  for (char c : bytes) ends += c == '\n';
  // Text after the last newline counts as a line of its own: "a\nb" has one newline and gives 2
  // records, "a\nb\n" also gives 2, and an empty file gives none.
  const bool lastOpen = !bytes.empty() && bytes.back() != '\n';
  fuzz::require(lines.size() == ends + (lastOpen ? 1 : 0), "one record per line");

  {
    // The same file is written over, which is why the reading unit was closed first and the lines
    // are kept in memory.
    io::TextFileUnit out(fuzz::workPath("LINES.TXT"), false);
    for (const std::string& line : lines) out.writeRecord(line, true);
    fuzz::require(out.close(), "the lines can be written");
  }
  io::TextFileUnit in(fuzz::workPath("LINES.TXT"), true);
  std::string line;
  for (const std::string& expected : lines)
    fuzz::require(in.readRecord(line) && line == expected, "lines written read back");
  fuzz::require(!in.readRecord(line), "no line more");

  for (const std::string& l : lines) {
    int32_t value = 0;
    if (!io::readI(l, width, value)) continue;
    int32_t back = 1;
    // Eleven columns hold every int32_t, since the longest, -2147483648, has 11 characters.
    fuzz::require(io::readI(io::formatI(value, 11), 11, back) && back == value, "Iw reads what Iw writes");
  }
  return 0;
}
