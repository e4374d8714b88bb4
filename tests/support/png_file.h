#pragma once
// A PNG file read back as 8-bit RGB, for tests of the pictures the program writes.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qfv::test {

struct Png {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

inline Png readPng(const std::string& path) {
  Png p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  p.ok = png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) != 0;
  if (p.ok) {
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
  }
  return p;
}

}  // namespace qfv::test
