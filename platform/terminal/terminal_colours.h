#pragma once
// PC text attributes as terminal colours: low nibble foreground, bits 4-6 background, bit 7
// blink. Pure, so the mapping is checked without a terminal.
#include <cstdint>

namespace qfv::term {

struct CellLook {
  int foreground = 7;  // terminal colour number (ANSI order, 8..15 bright), -1 without colour
  int background = 0;
  bool bold = false;     // bright foreground on an 8-colour terminal, or intensity on mono
  bool blink = false;
  bool reverse = false;  // a highlighted attribute on a terminal without colours
  bool hidden = false;   // black on black on a terminal without colours: shown as a blank
  bool operator==(const CellLook&) const = default;
};

// colours: how many the terminal has (16 or more, 8, or 0 for none).
CellLook lookFor(uint8_t attr, int colours);

// The PC's colour 0..15 (blue = 1, red = 4) as an ANSI colour number (red = 1, blue = 4).
constexpr int ansiColour(int pc) {
  constexpr int kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kSwap[pc & 7] + (pc & 8);
}

}  // namespace qfv::term
