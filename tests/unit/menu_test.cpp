#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "console/widgets.h"
#include "platform/pc.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

constexpr int kItemColumn = 26;  // items are placed at column 25, text from column + 1

struct Menu {
  std::array<MenuText, 10> items;
  MenuText title = makeMenuText(" TEST MENU", 10);
  explicit Menu(int count) {
    for (int i = 0; i < count; ++i) items[i] = makeMenuText("F" + std::to_string(i + 1) + ": ITEM", 9);
  }
};

int runMenu(int count, int defaultItem) {
  Menu m(count);
  int choice = -99;
  showMenu(defaultItem, choice, count, m.items.data(), m.title);
  return choice;
}

TEST(ShowTextAt, WritesCountedCharactersFromNextColumnAndLeavesCursorAfter) {
  test::Session s;
  for (int c = 0; c < 80; ++c) {
    setCursor(c, 3);
    writeCell('x', 0x07);
  }
  showTextAt(10, 3, MenuText("05AB").view(), 0x4E);  // trailing blanks inside the count are shown
  EXPECT_EQ(s.at(10, 3, 7), "xAB   x");
  for (int c = 11; c <= 15; ++c) EXPECT_EQ(s.attrAt(c, 3), 0x4E) << c;
  EXPECT_EQ(s.attrAt(16, 3), 0x07);
  EXPECT_EQ(pc().screen.cursorColumn(), 16);
  EXPECT_EQ(pc().screen.cursorRow(), 3);

  showTextAt(20, 4, MenuText("02ABCDEF").view(), 0x06);
  EXPECT_EQ(s.at(21, 4, 3), "AB ");
  showPlainTextAt(30, 5, "HELP", 0x4E);
  EXPECT_EQ(s.at(30, 5, 6), " HELP ");
  EXPECT_EQ(s.attrAt(31, 5), 0x4E);
  EXPECT_EQ(pc().screen.cursorColumn(), 35);
}

TEST(ShowTextAt, StopsAtTheRightEdge) {
  test::Session s;
  showPlainTextAt(75, 2, "ABCDEFGH", 0x4E);
  EXPECT_EQ(s.at(76, 2, 4), "ABCD");
  EXPECT_EQ(s.at(0, 3, 4), "    ");
}

TEST(ConsoleEscapes, WriteBlankThenSequenceAtCursor) {
  test::Session s;
  setConsoleColours('0', '6');
  EXPECT_EQ(pc().screen.teletypeAttr(), 0x03);
  EXPECT_EQ(pc().screen.cursorColumn(), 1);
  consoleWrite("A");
  EXPECT_EQ(s.attrAt(1, 0), 0x03);
  // A mode set blanks the screen and homes the cursor, as the BIOS mode set behind it does.
  setConsoleMode(9);  // out of range: mode 2
  EXPECT_EQ(s.at(0, 0, 5), "     ");
  EXPECT_EQ(pc().screen.cursorColumn(), 0);
  EXPECT_EQ(pc().screen.teletypeAttr(), 0x03);  // the colour survives the mode set
}

TEST(ShowMenu, PlacesTitleHelpAndItemsByCount) {
  struct Case {
    int count;
    std::vector<int> rows;
  };
  const Case cases[] = {{6, {7, 9, 11, 13, 15, 17}}, {10, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}, {8, {8, 9, 10, 11, 12, 13, 14, 15}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    test::Session s("\n");
    EXPECT_EQ(runMenu(c.count, 2), 2);
    EXPECT_EQ(s.at(16, 1, 10), " TEST MENU");
    EXPECT_EQ(s.attrAt(16, 1), 0x39);
    EXPECT_EQ(s.at(16, 23, 47), "CURSOR keys to choose  ESC to quit  ENTER to go");
    EXPECT_EQ(s.attrAt(16, 23), 0x4E);
    EXPECT_EQ(s.attrAt(62, 23), 0x4E);
    for (int i = 1; i <= c.count; ++i) {
      const int row = c.rows[static_cast<size_t>(i - 1)];
      EXPECT_EQ(s.at(kItemColumn, row, 9), "F" + std::to_string(i) + ": ITEM" + (i < 10 ? " " : "")) << i;
      EXPECT_EQ(s.attrAt(kItemColumn, row), i == 2 ? 0x38 : 0x06) << i;
    }
    for (int r = 0; r < 23; ++r) {
      const bool itemRow = std::find(c.rows.begin(), c.rows.end(), r) != c.rows.end();
      EXPECT_EQ(s.at(kItemColumn, r, 1), itemRow ? "F" : " ") << r;
    }
  }
}

TEST(ShowMenu, KeysChooseOrMoveTheHighlight) {
  struct Case {
    int count;
    int defaultItem;
    const char* keys;
    int choice;
  };
  const Case cases[] = {
      {6, 3, "0\n", 1},         {10, 1, "0\n", 10},       {6, 1, "9\n", 1},         {6, 1, "5\n", 5},
      {6, 2, "<F9>\n", 2},      {6, 2, "<F6>", 6},        {10, 1, "<F10>", 10},     {6, 1, "<UP>\n", 6},
      {6, 3, "<UP>\n", 2},      {6, 6, "<DOWN>\n", 1},    {6, 6, "<SPACE>\n", 1},   {6, 2, "<DOWN>\n", 3},
      {6, 4, "<HOME>\n", 1},    {6, 4, "<PGUP>\n", 1},    {6, 2, "<END>\n", 6},     {10, 2, "<PGDN>\n", 10},
      {6, 4, "<ESC>", 0},       {6, 4, "<C-C>", 0},       {6, 4, "x<LEFT><INS>\n", 4}, {6, 9, "\n", 6},
      {6, 0, "\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    EXPECT_EQ(runMenu(c.count, c.defaultItem), c.choice);
    EXPECT_EQ(s.keysLeft(), 0u);
  }
}

TEST(ShowMenu, FunctionKeyReturnsWithoutWaitingForEnter) {
  test::Session s("<F3>\n");
  EXPECT_EQ(runMenu(6, 1), 3);
  EXPECT_EQ(s.keysLeft(), 1u);
  EXPECT_EQ(s.attrAt(kItemColumn, 7), 0x38);  // no redraw for the chosen key
}

TEST(ShowMenu, HidesCursorWhileOpenAndRestoresOnReturn) {
  test::Session s("<DOWN><DOWN>");
  setConsoleColours('0', '6');
  EXPECT_THROW(runMenu(6, 1), ScriptExhausted);
  EXPECT_EQ(pc().screen.cursorShape(), 0);
  EXPECT_EQ(s.attrAt(kItemColumn, 7), 0x06);
  EXPECT_EQ(s.attrAt(kItemColumn, 11), 0x38);
  EXPECT_EQ(pc().screen.teletypeAttr(), 0x03);

  s.type("<ESC>");
  EXPECT_EQ(runMenu(6, 1), 0);
  EXPECT_EQ(pc().screen.cursorShape(), 1);
  EXPECT_EQ(pc().screen.teletypeAttr(), 0x07);
}

}  // namespace
}  // namespace qfv
