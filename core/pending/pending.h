#pragma once
#include <string_view>

namespace qfv {
// Tells the user that a command is not available in this build and waits for a key.
void notAvailable(std::string_view what);
}  // namespace qfv
