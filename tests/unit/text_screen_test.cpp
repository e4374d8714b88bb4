/*
 * Drives a TextScreen through teletype strings and reads back the resulting cells, cursor position
 * and bell count.
 */
#include <gtest/gtest.h>

#include "platform/text_screen.h"
#include "dialogs/working_forms.h"

namespace qfv {
namespace {

TEST(TextScreen, TeletypeScrollsPastLastRowAndHandlesControls) {
  TextScreen s;
  s.setCursor(0, 24);
  // C overwrites B after the backspace, giving AC; the line feed on row 24 then scrolls AC up to
  // row 23 and leaves D on row 24.
  s.teletype("AB\bC\r\nD");
  EXPECT_EQ(s.rowText(23).substr(0, 2), "AC");
  EXPECT_EQ(s.rowText(24).substr(0, 1), "D");
  EXPECT_EQ(s.cursorRow(), 24);
  s.teletype(7);
  EXPECT_EQ(s.bells(), 1u);
}

TEST(TextScreen, ColourEscapeSetsLaterTeletypeAttribute) {
  TextScreen s;
  s.teletype(" \x1b[0;36mX");
  EXPECT_EQ(s.cell(1, 0).ch, 'X');
  EXPECT_EQ(s.cell(1, 0).attr, 0x03);  // cyan on black
  s.teletype("\x1b[0;37mY");
  EXPECT_EQ(s.cell(2, 0).attr, 0x07);
  EXPECT_EQ(s.cursorColumn(), 3);
  s.teletype("\x1b[3h");  // mode set: blank screen, cursor home
  EXPECT_EQ(s.cell(2, 0).ch, ' ');
  EXPECT_EQ(s.cursorColumn(), 0);
}

}  // namespace
}  // namespace qfv
