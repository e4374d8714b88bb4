#pragma once
// The profile file "QFV.PIF" and the helpers its options screens share.
#include <cstdint>
#include <string>
#include <string_view>

#include "state/state.h"

namespace qfv {

FileName profileFileName();  // "QFV.PIF"
// Options 1..20 and both directories of the default profile.
void setDefaultProfile();
// Reads a profile file from the current directory into p; false for an improper one
// (p is then partly filled and must not be used).
bool readProfileFile(const FileName& fileName, Profile& p);
// The same on a profile's text; false for one that is not proper.
bool parseProfileText(std::string_view text, Profile& p);
void setDefaultProfile(Profile& p);
// What follows from a profile just taken: modes, flags, the velocity table, the plot frame.
void applyDerivedValues(Session& s);
// Writes the 23-line profile file in the current directory; false when it cannot be written.
bool saveProfile(const FileName& fileName);
// The number on a profile line, truncated toward zero; false when the line holds none or
// one beyond 32 bits.
bool profileNumber(std::string_view line, int32_t& value);

// An integer right-justified in width columns, asterisks when it does not fit.
std::string formatInt(int64_t value, int width);
// An integer from the first width characters of a typed answer: blanks ignored, an empty
// field is 0; false for anything else or a value beyond 32 bits.
bool readIntegerField(std::string_view answer, int width, int32_t& value);
// Reads a typed answer from the input unit and takes an integer field from it.
bool readIntegerAnswer(int width, int32_t& value);
// Text written cell by cell from (column, row), cursor left after it; the console's open
// record ends there.
void writeTextAt(int column, int row, std::string_view text);
void blankRow(int row);

}  // namespace qfv
