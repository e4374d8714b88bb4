#pragma once
// Sixel graphics: a picture of palette indices as the DCS ... ST sequence that terminals with
// sixel support draw in their own pixels. Pure, so the bytes are checked without a terminal.
#include <array>
#include <cstdint>
#include <string>

namespace qfv::term {

// Pixels of this value are not drawn: the terminal keeps what it showed there.
constexpr uint8_t kSixelTransparent = 0xFF;

// Appends the image of width x height pixels (stride bytes from one row to the next; values
// 0..15 index the palette, 0xRRGGBB each): square pixels, the colours the image uses, then
// bands of six rows with each colour's columns run-length coded. Unset pixels stay
// transparent, so a band may end inside a text row without covering it.
void encodeSixel(const uint8_t* pixels, int width, int height, int stride, const std::array<uint32_t, 16>& palette,
                 std::string& out);

}  // namespace qfv::term
