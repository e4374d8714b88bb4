/*
 * Turns a raster of palette indices into kitty graphics commands. encodeKitty expands the indices
 * to RGB bytes, deflates them with zlib, turns the result into base64 and cuts that into escape
 * sequences appended to the caller's string. Nothing is kept between calls. The delete command
 * spells out image id 1 as text, so it must change together with kKittyImageId.
 */
#include "platform/terminal/kitty.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace qfv::term {

namespace {

// The protocol takes its payload in pieces of at most this many base64 characters.
constexpr size_t kChunk = 4096;

void appendBase64(const uint8_t* data, size_t size, std::string& out) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t a = data[i];
    // Bytes missing from the last group count as zero and their digits become '=': the single byte
    // 0x4D gives "TQ==".
    const uint32_t b = i + 1 < size ? data[i + 1] : 0;
    const uint32_t c = i + 2 < size ? data[i + 2] : 0;
    const uint32_t v = (a << 16) | (b << 8) | c;
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < size ? kDigits[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? kDigits[v & 63] : '=');
  }
}

}  // namespace

const char kKittyDelete[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

void encodeKitty(const uint8_t* pixels, int width, int height, int stride, const std::array<uint32_t, 16>& palette,
                 int columns, int rows, std::string& out) {
  const size_t w = static_cast<size_t>(std::max(width, 0));
  const size_t h = static_cast<size_t>(std::max(height, 0));
  std::vector<uint8_t> rgb(w * h * 3);
  uint8_t* o = rgb.data();
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = pixels + y * static_cast<size_t>(stride);
    for (size_t x = 0; x < w; ++x) {
      const uint32_t c = palette[row[x] & 0x0F];
      *o++ = static_cast<uint8_t>(c >> 16);
      *o++ = static_cast<uint8_t>(c >> 8);
      *o++ = static_cast<uint8_t>(c);
    }
  }
  // compressBound is the worst case, so the buffer cannot be too small; compress2 then lowers
  // packedSize to the length really used. Until that succeeds nothing is appended to out.
  uLongf packedSize = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<uint8_t> packed(packedSize);
  // Level 1: a plot is mostly black and packs well even so, and each key redraws it.
  if (compress2(packed.data(), &packedSize, rgb.data(), static_cast<uLong>(rgb.size()), 1) != Z_OK) return;
  std::string payload;
  appendBase64(packed.data(), packedSize, payload);

  // z=-1: under the text, so text written over the picture stays readable.
  const std::string head = "a=T,f=24,o=z,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
                           ",c=" + std::to_string(columns) + ",r=" + std::to_string(rows) + ",i=" +
                           std::to_string(kKittyImageId) + ",p=1,z=-1,C=1,q=2";
  // Only the first piece carries the head, and m=0 marks the last: 10000 characters go out as
  // 4096, 4096 and 1808. Testing at == 0 sends one command even for an empty payload.
  for (size_t at = 0; at == 0 || at < payload.size(); at += kChunk) {
    const bool more = at + kChunk < payload.size();
    out += "\x1b_G";
    if (at == 0) out += head + ',';
    out += more ? "m=1;" : "m=0;";
    out.append(payload, at, kChunk);
    out += "\x1b\\";
  }
}

}  // namespace qfv::term
