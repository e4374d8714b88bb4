#pragma once
// The kitty graphics protocol: a picture of palette indices as the APC commands that
// terminals speaking it (kitty, ghostty, wezterm, konsole) draw under their text. Pure, so
// the bytes are checked without a terminal.
#include <array>
#include <cstdint>
#include <string>

namespace qfv::term {

// The one image the presenter shows; sending it again replaces it.
constexpr int kKittyImageId = 1;
// Removes that image and frees its data.
extern const char kKittyDelete[];

// Appends the image of width x height pixels (stride bytes a row, values 0..15 index the
// palette, 0xRRGGBB each) as compressed RGB, shown from the cursor over columns x rows
// cells, under the text, without moving the cursor and without an answer from the terminal.
void encodeKitty(const uint8_t* pixels, int width, int height, int stride, const std::array<uint32_t, 16>& palette,
                 int columns, int rows, std::string& out);

}  // namespace qfv::term
