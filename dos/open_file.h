#pragma once
// Opening files by directory and name, as the user and the profile give them (DOS names).
#include <string>
#include <string_view>

#include "state/state.h"

namespace qfv {

// form "FORMATTED" or "UNFORMATTED"; status "OLD" (must exist), "NEW", "UNKNOWN".
// On success the unit is connected (io::unit(n)); the drives' state is as before.
void openInDirectory(const FileName& directory, const FileName& name, bool& failed, int unit,
                     std::string_view form, std::string_view status);
void changeDirectoryTo(const FileName& path, bool& failed);
void currentDirectory(FileName& path);
bool fileMissing(const FileName& name);

}  // namespace qfv
