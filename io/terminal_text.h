#pragma once
// Text from outside (file names, parameter and site names, file contents, messages made of
// them) as it may be printed to a terminal: no byte of it can drive the terminal.
#include <string>
#include <string_view>

namespace qfv::io {

// Valid UTF-8 printable text as it is; control characters in caret form (ESC as ^[, BEL ^G,
// CR ^M, DEL ^?), the C1 controls U+0080..U+009F and bytes that are not UTF-8 as \xHH.
std::string visibleText(std::string_view text);

}  // namespace qfv::io
