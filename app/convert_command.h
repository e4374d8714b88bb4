#pragma once
// "qfv convert": spectra of any format rewritten in one the menus read (asc, unf) or in plain
// counts or text columns.
#include <cstdio>
#include <string>
#include <vector>

namespace qfv {

int runConvertCommand(const std::vector<std::string>& args, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace qfv
