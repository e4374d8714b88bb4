// The list of spectra of qfv fit --files-from: read within its bound, the names are its
// lines that are not blank (a CR before a line's end dropped), in order.
#include <sstream>
#include <string>
#include <vector>

#include "app/name_list.h"
#include "fuzz/support/fuzz_support.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::writeWorkFile("LIST.TXT", bytes);
  const size_t bound = 4096;
  std::vector<std::string> names;
  const std::string problem = batch::readNameList(fuzz::workPath("LIST.TXT"), names, bound);
  if (size > bound || bytes.find('\0') != std::string_view::npos) {
    fuzz::require(!problem.empty() && names.empty(), "a list past its bound or with a NUL is refused whole");
    return 0;
  }
  fuzz::require(problem.empty(), "a list within its bound is read");
  // The lines as the stream library splits them, each without one CR at its end.
  std::vector<std::string> lines;
  std::istringstream in{std::string(bytes)};
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  fuzz::require(names == lines, "the names are the list's lines that are not blank, in order");
  return 0;
}
