#pragma once
// EDITOR F1 and FIT F4: the plot view's key loop, its header, status and help lines, the
// channel edit prompt and the screen print with its printer prompts. The entry point,
// runPlotView(int32_t& changed), is declared in dialogs/menu_commands.h.

namespace qfv::view {

// The Hercules number entry at (column, row) with at most nine digits. False when it was
// cancelled with Esc.
bool herculesNumberEntry(int column, int row, float& value);

}  // namespace qfv::view
