#pragma once
// "qfv compare": several site models fitted to each spectrum, and which of them the data prefer.
#include <cstdio>
#include <string>
#include <vector>

namespace qfv {

// Returns the exit status: 0 when every fit converged, 1 when some did not, 2 for a usage or
// input error; 128 + the signal when a stop signal ended the run.
int runCompareCommand(const std::vector<std::string>& args, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace qfv
