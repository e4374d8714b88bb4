#pragma once
// Text helpers for file names and paths: joining, splitting a name into base and
// extension, and the counted strings the file picker takes and returns.
#include <string>
#include <string_view>

#include "state/state.h"
#include "io/fixed_text.h"

namespace qfv {

using PathText = FixedText<80>;

// a without trailing blanks, then b without trailing blanks; cut to 80 (a whole, b cut).
PathText joinTrimmed(std::string_view a, std::string_view b);
// dir and name with one backslash between them (none added when dir already ends in one).
PathText joinPath(std::string_view dir, std::string_view name);

// Splits parts.fullName into base name and extension. error is true when the last dot
// comes before the last backslash, or when there is a backslash but no dot.
void splitFileName(FileNameParts& parts, bool& error);

template <std::size_t N>
void blankFill(FixedText<N>& field) {
  field.c.fill(' ');
}
std::string upperCase(std::string_view text);

// Length byte (trailing blanks dropped, at most 79) followed by the characters.
std::string toCountedString(std::string_view text);
// The first characters of a counted string (at most 64 of them), blank padded.
FileName fromCountedString(std::string_view counted);
// The whole text of a counted string, however long; fromCountedString would cut it.
std::string countedText(std::string_view counted);

}  // namespace qfv
