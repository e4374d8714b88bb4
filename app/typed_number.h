#pragma once
// Numbers given on the command line or in a file, as the program's number reader will see
// them when they are typed.
#include <string>

namespace qfv::batch {

// A whole number text (sign, digits, point, exponent with E, e, D or d) that the number
// reader takes as it stands: typed receives it with the exponent letter in capitals, which
// is the only form the reader knows. False for anything else.
bool typedNumber(const std::string& text, std::string& typed);

}  // namespace qfv::batch
