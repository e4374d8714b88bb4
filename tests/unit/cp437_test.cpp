#include <gtest/gtest.h>

#include <set>

#include "platform/cp437.h"
#include "dialogs/working_forms.h"

namespace qfv::term {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Glyph {
    uint8_t code;
    char32_t unicode;
  };
  const Glyph glyphs[] = {
      {0xCD, U'\u2550'}, {0xC6, U'\u255E'}, {0xB5, U'\u2561'}, {0xC9, U'\u2554'}, {0xBA, U'\u2551'},
      {0xC4, U'\u2500'}, {0xB3, U'\u2502'}, {0xDA, U'\u250C'}, {0xD9, U'\u2518'}, {0x01, U'\u263A'},
      {0x03, U'\u2665'}, {0x12, U'\u2195'}, {0x18, U'\u2191'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x84, U'\u00E4'}, {0x9E, U'\u20A7'}, {0xA8, U'\u00BF'}, {0xB0, U'\u2591'},
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'},
      {'A', U'A'},       {' ', U' '},       {0x00, U' '},      {0xFF, U' '},
  };
  for (const Glyph& g : glyphs) EXPECT_EQ(cp437ToUnicode(g.code), g.unicode) << int(g.code);
}

TEST(Cp437, EveryCodeHasItsOwnGlyph) {
  std::set<char32_t> seen;
  for (int code = 1; code < 255; ++code) {
    char32_t u = kCp437[static_cast<size_t>(code)];
    EXPECT_NE(u, 0u) << code;  // a short table leaves zeros at the end
    if (code != ' ') {
      EXPECT_TRUE(seen.insert(u).second) << "duplicate glyph at " << code;
    }
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(u, static_cast<char32_t>(code)) << code;
    }
  }
}

TEST(Cp437, TypedCharactersMapBack) {
  for (int code = 0x80; code < 0xFF; ++code) {
    EXPECT_EQ(unicodeToCp437(kCp437[static_cast<size_t>(code)]), code) << code;
  }
  // ASCII and the control glyphs are never produced; characters outside the set are none.
  for (char32_t u : {U'a', U'\u263A', U'\u2302', U'\u20AC', U'\u00A0'}) EXPECT_EQ(unicodeToCp437(u), 0) << static_cast<uint32_t>(u);
}

TEST(Cp437, Utf8TextAndAsciiStandIns) {
  EXPECT_EQ(cp437ToUtf8("\xCD\xB5 x\n\x84"), "\u2550\u2561 x\n\u00E4");
  struct Fallback {
    uint8_t code;
    char ascii;
  };
  for (Fallback f : {Fallback{0xCD, '='}, {0xC4, '-'}, {0xBA, '|'}, {0xC9, '+'}, {0xB5, '+'}, {'Q', 'Q'},
                     {0x00, ' '}, {0xFF, ' '}, {0xDB, '#'}}) {
    EXPECT_EQ(asciiFallback(f.code), f.ascii) << int(f.code);
  }
  for (int code = 0; code < 256; ++code) {
    char c = asciiFallback(static_cast<uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
  }
}

}  // namespace
}  // namespace qfv::term
