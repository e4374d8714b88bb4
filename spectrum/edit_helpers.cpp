#include "spectrum/edit_helpers.h"

#include "state/state.h"
#include "io/unit.h"

namespace qfv {

int32_t truncateToInt(float x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(x);
}

MirrorPoint mirrorPoint(float value) {
  MirrorPoint m;
  const int32_t k = truncateToInt((value + 0.25f) * 2.0f + 1.0E-4f);
  m.point = static_cast<float>(k) / 2.0f;
  const int32_t c = truncateToInt(m.point + 1.0E-4f);
  m.left = c;
  m.right = (m.point - static_cast<float>(c) - 0.25f > 0.0f) ? c + 1 : c;
  return m;
}

void keepFitRangeValid(SpectrumData& spectrum) {
  const int32_t n = spectrum.channelCount;
  if (n < 1) return;
  if (spectrum.fitLast > n) spectrum.fitLast = n;
  if (spectrum.fitLast < 1) spectrum.fitLast = n;
  if (spectrum.fitFirst < 1 || spectrum.fitFirst > spectrum.fitLast) spectrum.fitFirst = 1;
}

}  // namespace qfv
