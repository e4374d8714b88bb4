#include "core/pending/pending.h"

#include <string>

#include "console/messages.h"

namespace qfv {

void notAvailable(std::string_view what) {
  messageAndWait(" " + std::string(what) + " is not available in this build");
}

}  // namespace qfv
