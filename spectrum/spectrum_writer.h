#pragma once
// Writing spectra in the two file formats: the text form of a count, the unformatted
// records, and the whole file on an open unit.
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "io/record_file.h"

namespace qfv {

// A count as an ASCII spectrum line holds it: "0" for zero, a blank and the rounded
// integer for 1.0E-4 <= |v| < 1.0E8, else the 14-character exponent form.
std::string countText(float value);

// Record 1 (channel count and title) and record 2 (the counts) of an unformatted spectrum.
std::vector<io::Record> unformattedSpectrumRecords(const Title& title, const float* counts, int32_t count);
// The lines of an ASCII spectrum file: the title, then one count a line.
std::vector<std::string> asciiSpectrumLines(const Title& title, const float* counts, int32_t count);

// Writes title and counts on an open unit in the given format; false on a write error.
bool writeSpectrumToUnit(int unit, bool ascii, const Title& title, const float* counts, int32_t count);

}  // namespace qfv
