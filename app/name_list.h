#pragma once
// The spectra of "qfv fit --files-from": names one a line, from a file or standard input.
#include <cstddef>
#include <string>
#include <vector>

namespace qfv::batch {

// A list of a million long names; anything larger is refused, not read to its end.
constexpr size_t kMaxNameListBytes = size_t{256} << 20;

// Appends the names of the list at path ("-": standard input) to names: each line is one
// name as it stands (a CR before its line end dropped), blank lines are skipped. Returns an
// empty text, or what is wrong with the list.
std::string readNameList(const std::string& path, std::vector<std::string>& names,
                         size_t maxBytes = kMaxNameListBytes);

}  // namespace qfv::batch
