// Commands whose module has not landed yet.
#include "core/commands.h"

namespace qfv {

void computeModelCurve() {}

}  // namespace qfv
