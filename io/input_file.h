#pragma once
// Every file the subcommands and the Python module read goes through one bounded reader: a
// plain file only, opened without blocking, never more than its kind's limit in memory.
#include <cstddef>
#include <string>

namespace qfv::io {

enum class InputKind { kSpectrum, kTmatrix, kProfile, kModel, kCalibration, kFoil, kStartValues, kMetadata };

// The most bytes a file of the kind may hold; each is far above any real file of its kind.
size_t inputLimitBytes(InputKind kind);
// "model file", "calibration file", ... as messages name the kind.
const char* inputKindName(InputKind kind);

// Reads path whole into text; empty when it was read, else the message after "PATH: ", as
// "cannot be read (not a plain file)" or "too large for a model file (more than 1048576 bytes)".
std::string readInputFile(const std::string& path, InputKind kind, std::string& text);

}  // namespace qfv::io
