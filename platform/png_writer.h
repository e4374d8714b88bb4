#pragma once
// PNG files of 8-bit RGB pictures (screen prints, golden pictures of tests).
#include <cstdint>
#include <string>
#include <vector>

namespace qfv {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height pixels, three bytes each, rows top first
};

// False when the file cannot be written (nothing is left behind then).
bool writePng(const std::string& path, const RgbImage& image);
// False when the file is missing or not a PNG; image is then empty.
bool readPng(const std::string& path, RgbImage& image);

}  // namespace qfv
