#pragma once
// A spectrum written in one of the formats the menus or other programs read: the DOS ASCII and
// unformatted spectra, plain counts, and text columns of velocity, counts and errors.
#include <string>
#include <vector>

#include "state/state.h"

namespace qfv {

enum class ExportFormat { kAsc, kUnf, kCounts, kColumns };

// The format a --to name stands for; false for none.
bool exportFormatNamed(const std::string& name, ExportFormat& format);
// The extension of a file of the format, with its point (".ASC", ".UNF", ".TXT", ".XY").
const char* exportExtension(ExportFormat format);

struct ExportedSpectrum {
  std::string bytes;
  std::vector<std::string> notes;  // what the format cannot keep of the spectrum
};
// The loaded spectrum of s (its counts, a divided spectrum's errors, its title) and the file's
// velocity column (empty: none) as a file of the format.
ExportedSpectrum exportSpectrum(const Session& s, const std::vector<float>& velocities, ExportFormat format);

}  // namespace qfv
