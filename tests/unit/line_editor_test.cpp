#include <gtest/gtest.h>

#include <string>

#include "console/widgets.h"
#include "dialogs/working_forms.h"
#include "platform/pc.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

std::string buffer80(const std::string& s) {
  std::string b = s;
  b.resize(80, ' ');
  return b;
}

TEST(EditLine, KeySequencesEditTheField) {
  struct Case {
    const char* initial;
    int maxLength;
    const char* keys;
    int result;
    const char* edited;  // whole 80-character text after the call, trailing blanks implied
  };
  const Case cases[] = {
      {"ABC", 5, "<BS>\n", 0, "ABC"},                      // Backspace at position 1
      {"ABCDE", 5, "<END>xyz\n", 0, "ABCDz"},              // overwrite at the last position
      {"ABCDE", 5, "<INS>X\n", 0, "XABCD"},                // insert loses the last character
      {"ABCDEFG", 3, "<INS>X\n", 0, "XABDEFG"},            // beyond the field nothing moves
      {"ABC", 5, "XYZ<ESC>", -1, "ABC"},                   // ESC leaves the text
      {"ABCDE", 5, "<RIGHT><DEL>\n", 0, "ACDE"},
      {"ABCDE", 5, "<RIGHT><RIGHT><BS>\n", 0, "ACDE"},
      {"ABCDE", 5, "<END><DEL>\n", 0, "ABCD"},
      {"ABCDE", 5, "<LEFT>x<HOME>y\n", 0, "yBCDE"},
      {"ABCDE", 5, "<RIGHT><RIGHT><RIGHT><RIGHT><RIGHT><RIGHT>z\n", 0, "ABCDz"},
      {"AB", 5, "<TAB><C-C>\n", 0, "\t\x03"},               // control characters are stored
      {"AB", 5, "<F1><UP><DOWN><C-LEFT>Q\n", 0, "QB"},     // other extended keys are ignored
      {"ABCDE", 5, "<INS>X<INS>Y\n", 0, "XYBCD"},          // Ins toggles back to overwrite
      {"ABCDE", 5, "<END><INS>XY\n", 0, "ABCDY"},          // insert at the last position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    std::string text = buffer80(c.initial);
    int result = 99;
    editLine(4, 5, text.data(), c.maxLength, 0, result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text, buffer80(c.edited));
    const size_t n = static_cast<size_t>(c.maxLength);
    if (c.result == 0) {
      EXPECT_EQ(s.at(5, 5, n), buffer80(c.edited).substr(0, n));
    }
    EXPECT_EQ(pc().screen.cursorShape(), 1);
  }
}

TEST(EditLine, ShowsFieldAndCursorWhileEditing) {
  test::Session s("<INS>X<RIGHT>");
  std::string text = buffer80("HELLO");
  int result = 99;
  // Layout 80 puts the field one row lower.
  EXPECT_THROW(editLine(4, 5, text.data(), 5, 80, result), ScriptExhausted);
  EXPECT_EQ(s.at(4, 6, 7), " XHELL ");
  EXPECT_EQ(s.at(4, 5, 7), std::string(7, ' '));
  EXPECT_EQ(pc().screen.cursorShape(), -1);  // block in insert mode
  EXPECT_EQ(pc().screen.cursorColumn(), 4 + 3);
  EXPECT_EQ(pc().screen.cursorRow(), 6);
  EXPECT_EQ(text, buffer80("HELLO"));

  s.type("<INS>\n");
  editLine(10, 2, text.data(), 3, 0, result);
  EXPECT_EQ(s.at(10, 2, 5), " HEL ");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pc().screen.cursorShape(), 1);
}

TEST(EditLine, DeleteRedrawsTheRestOfTheField) {
  test::Session s("<RIGHT><DEL><BS>");
  std::string text = buffer80("ABCDE");
  int result = 99;
  EXPECT_THROW(editLine(0, 3, text.data(), 5, 0, result), ScriptExhausted);
  EXPECT_EQ(s.at(1, 3, 5), "CDE  ");
  EXPECT_EQ(pc().screen.cursorColumn(), 1);
  EXPECT_EQ(pc().screen.cursorShape(), 1);
}

}  // namespace
}  // namespace qfv
