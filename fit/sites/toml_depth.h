#pragma once
// How deeply a TOML text nests, found before the parser sees it: the parser descends once a
// level, so a deep enough text would overflow the stack of whatever thread reads it.
#include <string>
#include <string_view>

namespace qfv::sites {

// The most levels a model file may nest: table header parts, dotted key parts, arrays and
// inline tables counted together. A model nests five at most.
constexpr int kMaxTomlDepth = 32;

struct TomlDepth {
  int depth = 0;  // the deepest level seen (counting stops past maxDepth)
  int line = 0;   // the line where maxDepth was passed, 0 when it was not
};

TomlDepth scanTomlDepth(std::string_view text, int maxDepth = kMaxTomlDepth);

// Every reader of a model text asks this before the parser: empty when the text nests within
// kMaxTomlDepth, else the message, with line set where it passed.
std::string tomlTooDeep(std::string_view text, int& line);

}  // namespace qfv::sites
