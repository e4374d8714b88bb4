#include "platform/terminal/sixel.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qfv::term {

namespace {

constexpr char kSixelZero = '?';  // a column of six unset pixels

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

// A run of one sixel character: repeated when that is shorter than the repeat introducer.
char* putRun(char* o, char c, size_t count) {
  if (count < 4) {
    for (size_t i = 0; i < count; ++i) *o++ = c;
    return o;
  }
  *o++ = '!';
  char digits[24];
  int n = 0;
  for (; count > 0; count /= 10) digits[n++] = static_cast<char>('0' + count % 10);
  while (n > 0) *o++ = digits[--n];
  *o++ = c;
  return o;
}

// Colour components as the percentages sixel colour registers take.
int percent(uint32_t rgb, int shift) { return static_cast<int>((((rgb >> shift) & 0xFF) * 100 + 127) / 255); }

}  // namespace

void encodeSixel(const uint8_t* pixels, int width, int height, int stride, const std::array<uint32_t, 16>& palette,
                 std::string& out) {
  // Six pixels of a column for each colour; values without a colour write to a spare line,
  // so the loop over the pixels has no branch.
  const size_t w = static_cast<size_t>(std::max(width, 0));
  std::vector<uint8_t> bits((16 + 1) * w, 0);
  std::array<uint8_t*, 256> line{};
  for (size_t v = 0; v < 256; ++v) line[v] = bits.data() + std::min<size_t>(v, 16) * w;
  std::array<unsigned, 256> colourBit{};
  for (size_t v = 0; v < 16; ++v) colourBit[v] = 1u << v;
  unsigned used = 0;

  // The bands come first, so the colours they use are known for the header.
  std::string body;
  for (int top = 0; top < height; top += 6) {
    const int rows = std::min(6, height - top);
    const uint8_t* row[6];
    for (int r = 0; r < 6; ++r) row[r] = pixels + static_cast<std::ptrdiff_t>(top + std::min(r, rows - 1)) * stride;
    const uint8_t full = static_cast<uint8_t>((1u << rows) - 1);
    unsigned present = 0;
    for (size_t x = 0; x < w; ++x) {
      const uint8_t v = row[0][x];
      // Most columns of a band are one colour: one store instead of six.
      if (row[1][x] == v && row[2][x] == v && row[3][x] == v && row[4][x] == v && row[5][x] == v) {
        line[v][x] = full;
        present |= colourBit[v];
        continue;
      }
      for (int r = 0; r < rows; ++r) {
        const uint8_t p = row[r][x];
        line[p][x] |= static_cast<uint8_t>(1u << r);
        present |= colourBit[p];
      }
    }
    if (top > 0) body.push_back('-');
    bool first = true;
    for (int c = 0; c < 16; ++c) {
      if (!(present & (1u << c))) continue;
      used |= 1u << c;
      uint8_t* sixels = line[static_cast<size_t>(c)];
      size_t end = w;
      while (end > 0 && sixels[end - 1] == 0) --end;
      if (!first) body.push_back('$');
      first = false;
      body.push_back('#');
      appendNumber(body, c);
      // A run is never longer written than repeated, so end bytes are room enough.
      const size_t at = body.size();
      body.resize(at + end);
      char* o = body.data() + at;
      for (size_t x = 0; x < end;) {
        const uint8_t v = sixels[x];
        size_t run = 1;
        while (x + run < end && sixels[x + run] == v) ++run;
        o = putRun(o, static_cast<char>(kSixelZero + v), run);
        x += run;
      }
      body.resize(static_cast<size_t>(o - body.data()));
      std::fill(sixels, sixels + w, uint8_t{0});
    }
  }

  // P2 = 1: pixels not drawn keep what the terminal showed.
  out += "\x1bP0;1;0q\"1;1;";
  appendNumber(out, width);
  out.push_back(';');
  appendNumber(out, height);
  for (int c = 0; c < 16; ++c) {
    if (!(used & (1u << c))) continue;
    out.push_back('#');
    appendNumber(out, c);
    out += ";2;";
    appendNumber(out, percent(palette[static_cast<size_t>(c)], 16));
    out.push_back(';');
    appendNumber(out, percent(palette[static_cast<size_t>(c)], 8));
    out.push_back(';');
    appendNumber(out, percent(palette[static_cast<size_t>(c)], 0));
  }
  out += body;
  out += "\x1b\\";
}

}  // namespace qfv::term
