#pragma once
// FIT "F7: FIT BOUNDS": the left and the right bound asked, ENTER keeping each.
namespace qfv {

void editFitBounds();

}  // namespace qfv
