#pragma once
// The video adapter of the virtual PC: the current mode and its pixel memory.
// The BIOS-level calls (setVideoMode, plotPoint, drawGraphicsChar, clearHerculesPage) are
// in console/bios.h; this header is for presenters and tests that read the picture back.
#include <cstdint>

namespace qfv {

enum class VideoKind { kText, kCga, kEga, kOlivetti, kHercules };

// What the adapter shows now.
VideoKind videoKind();
int videoWidth();
int videoHeight();
// The colour shown at a pixel: a palette index 0..15 on the BIOS modes, 0 or 1 on the
// two-colour modes and the Hercules page. Outside the picture: 0.
uint8_t videoPixel(int x, int y);

}  // namespace qfv
