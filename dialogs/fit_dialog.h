#pragma once
// FIT "F5: FIT": the fit of the working session shown on the console, the iteration table,
// the stop question of option 1 and the end messages.
#include <chrono>

namespace qfv {

void runFit();

// How long an end message of the fit stays on the screen before the menus continue.
extern std::chrono::milliseconds fitEndPause;

// The menus' fit request: set where no one is at the keyboard.
extern bool fitRestartsWithinLimit;

}  // namespace qfv
