#pragma once
// "qfv fit": fits a series of spectra with one T-matrix from the command line.
#include <cstdio>
#include <string>
#include <vector>

namespace qfv {

// The arguments after "fit"; results go to out, messages and the progress line to err.
// Returns the exit status: 0 every fit converged, 1 some did not, 2 a usage or input error,
// 128 + the signal when a stop signal ended the run (its workers stopped, its files removed).
int runFitCommand(const std::vector<std::string>& args, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace qfv
