#pragma once
// EDITOR "F3: OVERFLOW CORRECTION": the limit, the overflows of channel one, full or partial.
namespace qfv {

void correctOverflows();

}  // namespace qfv
