#pragma once
// One complete picture of a session's spectrum: count range, layout, frame, count labels, the
// channel or velocity scale, the points and the fitted curve; and the cursor mark. The layout
// is worked out into the session's plot state, then drawn from it into the adapter's picture.
#include <cstdint>

#include "state/state.h"

namespace qfv {

// The layout of a full redraw in s.plotState: the adapter's frame and colours, the count range
// of the window (when autoScale is 1), the data area and the count labels' exponent.
void layOutPlot(Session& s);
// Draws everything s.plotState lays out on a cleared screen (the caller has set the mode or
// cleared the page).
void drawPlot(const Session& s);
// Both: the layout, then the picture.
void redrawPlot(Session& s);

// The count labels left of the data area for the count range of p.
struct CountLabels {
  bool valid = false;  // false: none (the range is not positive)
  int exponent = 0;    // countExponent
  float top = 0.0f;    // the highest label
  float tick = 0.0f;
  int digits = 0;      // integer digits of the widest label
  int cells = 0;       // digit cells a label takes
  bool signs = false;  // some label is negative: a sign cell first
  int innerLeft = 0;   // the data area's left edge right of them
};
CountLabels countLabels(const PlotState& p);
void drawCountLabels(const PlotState& p, const CountLabels& labels);
// The scale under the data area; factor and centre are calFactor and calCentre.
void drawVelocityScale(const Session& s, float factor, float centre);
// Clamps channel into the window (written back) and inverts its cursor mark.
void toggleCursor(const Session& s, int32_t& channel);

// countMin and countMax from the channels first..last that are not 0, widened by an eighth
// of the range at each end.
void computeCountRange(PlotState& p, const SpectrumData& data, int32_t first, int32_t last);
// Screen column of a (real) channel position and row of a count value, from the data area
// and the window of p.
int plotColumn(const PlotState& p, float channel);
int plotRow(const PlotState& p, float value);
// The channel position of a screen column (inverse of plotColumn, as a real).
float plotChannelAt(const PlotState& p, int column);

}  // namespace qfv
