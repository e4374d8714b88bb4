// Sixel images byte for byte, and what the terminal's answers say about its graphics.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/graphics_support.h"
#include "dialogs/working_forms.h"
#include "platform/terminal/sixel.h"

namespace qfv::term {
namespace {

std::array<uint32_t, 16> pcPalette() {
  return {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
          0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
}

std::string sixelOf(const std::vector<uint8_t>& pixels, int width, int height, int stride) {
  std::string out;
  encodeSixel(pixels.data(), width, height, stride, pcPalette(), out);
  return out;
}

TEST(Sixel, TwoBandsWithTheirColours) {
  // 3 x 7: a red left column and top pixel, black elsewhere, a white seventh row.
  const uint8_t F = 15;
  std::vector<uint8_t> pixels = {
      4, 4, 0,  //
      4, 0, 0,  //
      4, 0, 0,  //
      4, 0, 0,  //
      4, 0, 0,  //
      4, 0, 0,  //
      F, F, F,
  };
  const std::string expected =
      "\x1bP0;1;0q"              // transparent where nothing is drawn
      "\"1;1;3;7"                // square pixels, 3 x 7
      "#0;2;0;0;0"               // the colours used, in percent
      "#4;2;67;0;0"
      "#15;2;100;100;100"
      "#0?}~"                    // band 1, black: none, rows 1-5, rows 0-5
      "$#4~@"                    // red: rows 0-5, row 0; the empty third column is left off
      "-#15@@@"                  // band 2: white in its first row
      "\x1b\\";
  EXPECT_EQ(sixelOf(pixels, 3, 7, 3), expected);
}

TEST(Sixel, RunsTransparencyAndStride) {
  const uint8_t T = kSixelTransparent;
  // One row of 8 read from a stride of 10 (the last two bytes are not part of the image).
  std::vector<uint8_t> pixels = {2, 2, 2, 2, T, 2, T, T, 9, 9};
  EXPECT_EQ(sixelOf(pixels, 8, 1, 10), "\x1bP0;1;0q\"1;1;8;1#2;2;0;67;0#2!4@?@\x1b\\");
  // Nothing drawn: header and an empty band.
  std::vector<uint8_t> none(6, T);
  EXPECT_EQ(sixelOf(none, 6, 1, 6), "\x1bP0;1;0q\"1;1;6;1\x1b\\");
  // Runs of three stay written out, longer ones are counted.
  std::vector<uint8_t> runs = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(sixelOf(runs, 14, 1, 14), "\x1bP0;1;0q\"1;1;14;1#0;2;0;0;0#1;2;0;0;67#0??" "?!11@$#1@@@\x1b\\");
}

TEST(Sixel, EveryPixelIsInExactlyOneColour) {
  // A 5 x 13 picture of varied colours: decoding the bands gives the picture back.
  const int w = 5, h = 13;
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h));
  for (int i = 0; i < w * h; ++i) pixels[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + i / 3) % 16);
  std::string s = sixelOf(pixels, w, h, w);
  // Past the header and the colour definitions (#n;2;r;g;b): the bands begin.
  size_t start = std::string::npos;
  for (size_t i = s.find('#'); i != std::string::npos && start == std::string::npos; i = s.find('#', i + 1)) {
    size_t j = i + 1;
    while (std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (s[j] != ';') start = i;
  }
  ASSERT_NE(start, std::string::npos);
  std::vector<int> decoded(static_cast<size_t>(w * h), -1);
  int band = 0, x = 0, colour = -1, repeat = 1;
  auto number = [&](size_t& i) {
    int n = 0;
    while (std::isdigit(static_cast<unsigned char>(s[i + 1]))) n = n * 10 + (s[++i] - '0');
    return n;
  };
  for (size_t i = start; i < s.size() && s[i] != '\x1b'; ++i) {
    const char c = s[i];
    if (c == '#') {
      colour = number(i);
    } else if (c == '!') {
      repeat = number(i);
    } else if (c == '$' || c == '-') {
      band += c == '-';
      x = 0;
    } else if (c >= '?' && c <= '~') {
      for (int k = 0; k < repeat; ++k, ++x) {
        for (int r = 0; r < 6; ++r) {
          if (!((c - '?') & (1 << r))) continue;
          ASSERT_LT(band * 6 + r, h);
          ASSERT_LT(x, w);
          int& at = decoded[static_cast<size_t>((band * 6 + r) * w + x)];
          EXPECT_EQ(at, -1) << "pixel drawn twice";
          at = colour;
        }
      }
      repeat = 1;
    } else {
      FAIL() << "unexpected byte " << c;
    }
  }
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(decoded[static_cast<size_t>(i)], pixels[static_cast<size_t>(i)]) << i;
}

TEST(GraphicsSupport, TerminalReplies) {
  struct Case {
    const char* what;
    std::string input;
    bool seen;
    bool sixel;
    int cellWidth;
    int cellHeight;
    std::string keys;
  };
  const Case cases[] = {
      {"a VT340-like answer", "\x1b[?63;1;2;4;6;9c", true, true, 0, 0, ""},
      {"tmux without sixel", "\x1b[?1;2c", true, false, 0, 0, ""},
      {"the class 4 is no attribute", "\x1b[?4;6c", true, false, 0, 0, ""},
      {"attribute 14 is not 4", "\x1b[?62;14c", true, false, 0, 0, ""},
      {"cell size first", "\x1b[6;20;10t\x1b[?64;4c", true, true, 10, 20, ""},
      {"keys typed around the answer", "a\x1b[A\x1b[?6cz", true, false, 0, 0, "a\x1b[Az"},
      {"no answer yet", "\x1b[?62;4", false, false, 0, 0, "\x1b[?62;4"},
      {"other size reports are keys", "\x1b[8;25;80t", false, false, 0, 0, "\x1b[8;25;80t"},
  };
  for (const Case& c : cases) {
    TerminalReplies r = parseTerminalReplies(c.input);
    EXPECT_EQ(r.attributesSeen, c.seen) << c.what;
    EXPECT_EQ(r.sixel, c.sixel) << c.what;
    EXPECT_EQ(r.cellWidth, c.cellWidth) << c.what;
    EXPECT_EQ(r.cellHeight, c.cellHeight) << c.what;
    EXPECT_EQ(r.keys, c.keys) << c.what;
  }
}

TEST(GraphicsSupport, Setting) {
  struct Case {
    const char* value;
    bool chosen;
    GraphicsStyle style;
    CellShape shape;
  };
  const Case cases[] = {
      {"sixel", true, GraphicsStyle::kSixel, CellShape::kBraille},
      {"SIXEL", true, GraphicsStyle::kSixel, CellShape::kBraille},
      {"braille", true, GraphicsStyle::kCells, CellShape::kBraille},
      {"Blocks", true, GraphicsStyle::kCells, CellShape::kQuadrants},
      {"", false, GraphicsStyle::kCells, CellShape::kBraille},
      {"sixels", false, GraphicsStyle::kCells, CellShape::kBraille},
      {nullptr, false, GraphicsStyle::kCells, CellShape::kBraille},
  };
  for (const Case& c : cases) {
    std::optional<GraphicsChoice> choice = graphicsSetting(c.value);
    const char* name = c.value ? c.value : "(unset)";
    ASSERT_EQ(choice.has_value(), c.chosen) << name;
    if (!choice) continue;
    EXPECT_EQ(choice->style, c.style) << name;
    EXPECT_EQ(choice->shape, c.shape) << name;
  }
}

}  // namespace
}  // namespace qfv::term
