#pragma once
// Writing spectra in the two file formats: the text form of a count, the unformatted
// records, and the whole file on an open unit.
#include <cstdint>
#include <string>
#include <vector>

#include "state/state.h"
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

// The current spectrum written as a file: directory and name as DOS names (a name with a
// path brings its own directory), in the ASCII or the unformatted form.
struct SpectrumWriteRequest {
  FileName directory;
  FileName name;
  bool ascii = false;
};
enum class SpectrumWriteStatus { kWritten, kOpenFailed, kWriteFailed };
struct SpectrumWriteOutcome {
  SpectrumWriteStatus status = SpectrumWriteStatus::kWritten;
  std::string message;  // empty when written
  bool written() const { return status == SpectrumWriteStatus::kWritten; }
};
SpectrumWriteOutcome writeSpectrumFile(Session& s, const SpectrumWriteRequest& r);

// The format a spectrum file name asks for: the extension ASC sets option 4 to 1, UNF to 0,
// any other keeps it; true when option 4 then chooses ASCII.
bool chooseSpectrumFormat(Profile& p, std::string_view extension);
// The spectrum's own name becomes the one it was saved under.
void adoptSpectrumName(Session& s, const FileName& name);

}  // namespace qfv
