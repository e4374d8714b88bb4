#include <gtest/gtest.h>

#include "platform/terminal/terminal_colours.h"
#include "dialogs/working_forms.h"

namespace qfv::term {
namespace {

// ANSI numbers: 0 black, 1 red, 3 yellow/brown, 4 blue, 6 cyan, 7 white; +8 bright.
TEST(TerminalColours, AttributesAsTerminalColours) {
  struct Case {
    uint8_t attr;
    int colours;
    CellLook look;
  };
  // clang-format off
  const Case cases[] = {
      // 16 colours: the bright foregrounds are colours of their own.
      {0x4E, 16, {11, 1, false, false, false, false}},  // yellow on red
      {0x38, 16, {8, 6, false, false, false, false}},   // dark grey on cyan
      {0x06, 16, {3, 0, false, false, false, false}},   // brown on black
      {0x39, 16, {12, 6, false, false, false, false}},  // bright blue on cyan
      {0x07, 16, {7, 0, false, false, false, false}},   // light grey on black
      {0x1F, 16, {15, 4, false, false, false, false}},  // white on blue
      {0xC7, 16, {7, 1, false, true, false, false}},    // bit 7 blinks, background stays red
      // 8 colours: bold stands for the bright half.
      {0x4E, 8, {3, 1, true, false, false, false}},
      {0x38, 8, {0, 6, true, false, false, false}},
      {0x06, 8, {3, 0, false, false, false, false}},
      {0x39, 8, {4, 6, true, false, false, false}},
      // No colours: a coloured background is a highlight.
      {0x38, 0, {-1, -1, true, false, true, false}},
      {0x4E, 0, {-1, -1, true, false, true, false}},
      {0x06, 0, {-1, -1, false, false, false, false}},
      {0x07, 0, {-1, -1, false, false, false, false}},
      {0x70, 0, {-1, -1, false, false, true, false}},
      {0x00, 0, {-1, -1, false, false, false, true}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(lookFor(c.attr, c.colours), c.look) << std::hex << int(c.attr) << " with " << std::dec << c.colours;
  }
}

}  // namespace
}  // namespace qfv::term
