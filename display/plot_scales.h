#pragma once
// The tick tables of the plot's two scales.

namespace qfv {

struct CountTicks {
  bool valid = false;   // false: no count labels (the range is not positive)
  int exponent = 0;     // the power of ten of the labels (countExponent)
  int digitsPower = 0;  // the power e the label digits are counted from
  float tick = 0.0f;    // distance of two labels in counts
};
// The count labels' step for a count range (countMax - countMin).
CountTicks countTicks(float range);
// The channel or velocity tick step for a scale of the given width; 0: no scale.
float scaleStep(float width);

}  // namespace qfv
