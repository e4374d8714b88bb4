#pragma once
// One complete picture of the spectrum: count range, layout, frame, count labels, the
// channel or velocity scale, the points and the fitted curve; and the cursor mark.
#include <cstdint>

namespace qfv {

// Draws everything on a cleared screen (the caller has set the mode or cleared the page).
void drawPlot();
// The count labels left of the data area: sets countExponent and innerLeft.
void drawCountLabels();
// The scale under the data area; factor and centre are calFactor and calCentre.
void drawVelocityScale(float factor, float centre);
// Clamps channel into the window (written back) and inverts its cursor mark.
void toggleCursor(int32_t& channel);

// countMin and countMax from the channels first..last that are not 0, widened by an eighth
// of the range at each end.
void computeCountRange(int32_t first, int32_t last);
// Screen column of a (real) channel position and row of a count value, from the data area
// and the window of plotState.
int plotColumn(float channel);
int plotRow(float value);
// The channel position of a screen column (inverse of plotColumn, as a real).
float plotChannelAt(int column);

}  // namespace qfv
