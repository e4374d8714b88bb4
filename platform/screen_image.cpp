#include "platform/screen_image.h"

#include <cstdio>
#include <filesystem>

#include "platform/glyphs.h"
#include "platform/pc.h"
#include "platform/video.h"

namespace qfv {

namespace {

void putRgb(RgbImage& image, int x, int y, uint32_t rgb) {
  uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
  p[0] = static_cast<uint8_t>(rgb >> 16);
  p[1] = static_cast<uint8_t>(rgb >> 8);
  p[2] = static_cast<uint8_t>(rgb);
}

RgbImage textImage() {
  RgbImage image{TextScreen::kColumns * 8, TextScreen::kRows * 16, {}};
  image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  const TextScreen& s = pc().screen;
  for (int row = 0; row < TextScreen::kRows; ++row) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      const Cell& c = s.cell(column, row);
      const uint32_t fg = videoRgb(c.attr & 0x0F);
      const uint32_t bg = videoRgb((c.attr >> 4) & 0x07);
      const uint8_t* glyph = glyphRows(16, c.ch);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) putRgb(image, column * 8 + x, row * 16 + y, (glyph[y] & (0x80 >> x)) ? fg : bg);
    }
  }
  return image;
}

}  // namespace

RgbImage screenImage() {
  if (videoKind() == VideoKind::kText) return textImage();
  RgbImage image{videoWidth(), videoHeight(), {}};
  image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) putRgb(image, x, y, videoRgb(videoPixel(x, y)));
  return image;
}

std::string writeScreenImage(const std::string& hostDirectory) {
  namespace fs = std::filesystem;
  for (int n = 1; n < 10000; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "SCREEN%02d.PNG", n);
    const fs::path path = fs::path(hostDirectory) / name;
    std::error_code ec;
    const bool taken = fs::exists(path, ec);
    if (ec) return {};
    if (taken) continue;
    return writePng(path.string(), screenImage()) ? path.string() : std::string();
  }
  return {};
}

}  // namespace qfv
