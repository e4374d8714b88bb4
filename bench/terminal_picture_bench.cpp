// A full 640 x 350 EGA frame read from the adapter, and turned into terminal cells (braille,
// blocks) and into sixel graphics: a plot like the spectrum view's, and random pixels of all
// sixteen colours as the worst case.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/braille.h"
#include "platform/terminal/picture_layout.h"
#include "platform/terminal/sixel.h"
#include "platform/video.h"

namespace qfv::term {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 350;

IndexedImage egaFrame(bool noise) {
  IndexedImage image;
  image.resize(kWidth, kHeight);
  constexpr std::array<uint32_t, 16> kPalette = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  image.palette = kPalette;
  std::mt19937 random(7);
  if (noise) {
    for (uint8_t& p : image.pixels) p = static_cast<uint8_t>(random() % 16);
    return image;
  }
  // Frame, points of a sextet-like spectrum, the fitted curve, a cursor and text rows.
  for (int x = 30; x < 640; ++x) image.row(36)[x] = image.row(287)[x] = 3;
  for (int y = 36; y < 288; ++y) image.row(y)[30] = image.row(y)[639] = 3;
  std::normal_distribution<float> scatter(0.0f, 4.0f);
  for (int x = 50; x < 620; ++x) {
    float dip = 0;
    for (float centre : {120.0f, 210.0f, 300.0f, 360.0f, 450.0f, 540.0f}) dip += 120.0f / (1 + std::pow((x - centre) / 6, 2.0f));
    const int curve = 60 + static_cast<int>(dip);
    image.row(curve)[x] = 9;
    const int point = std::clamp(curve + static_cast<int>(scatter(random)), 37, 286);
    image.row(point)[x] = 5;
  }
  for (int y = 150; y < 170; ++y) image.row(y)[333] ^= 12;
  for (int y : {2, 16, 324, 338})
    for (int x = 8; x < 600; ++x)
      if ((x * 7 + y) % 5 < 2) image.row(y + (x % 9))[x] = 14;
  return image;
}

void toCells(benchmark::State& state, bool noise, CellShape shape) {
  const IndexedImage image = egaFrame(noise);
  const int columns = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const std::vector<Span> xs = splitEvenly(kWidth, columns);
  const std::vector<Span> ys = splitEvenly(kHeight, rows);
  std::vector<PictureCell> cells;
  for (auto _ : state) {
    convertCells(image, xs, ys, shape, cells);
    benchmark::DoNotOptimize(cells.data());
  }
}

void toSixel(benchmark::State& state, bool noise) {
  const IndexedImage image = egaFrame(noise);
  // The terminal's cells: 10 x 20 pixels.
  const int columns = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const std::vector<Span> xs = pixelSpans(splitEvenly(kWidth, columns), 10);
  const std::vector<Span> ys = pixelSpans(splitEvenly(kHeight, rows), 20);
  const int width = static_cast<int>(xs.size());
  const int height = static_cast<int>(ys.size());
  std::vector<uint8_t> raster(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::string out;
  for (auto _ : state) {
    out.clear();
    scaleImage(image, xs, ys.data(), height, raster.data(), width);
    encodeSixel(raster.data(), width, height, width, image.palette, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

// The presenter's first step on a full redraw: the adapter's pixels read into its copy.
void BM_ReadEgaFrame(benchmark::State& state) {
  video::setMode(0x10);
  const IndexedImage plot = egaFrame(false);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (plot.at(x, y) != 0) video::biosPixel(x, y, plot.at(x, y));
  IndexedImage copy;
  copy.resize(kWidth, kHeight);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = copy.row(y);
      for (int x = 0; x < kWidth; ++x) row[x] = videoPixel(x, y);
    }
    benchmark::DoNotOptimize(copy.pixels.data());
  }
  video::reset();
}

void BM_PlotToBraille(benchmark::State& s) { toCells(s, false, CellShape::kBraille); }
void BM_PlotToBlocks(benchmark::State& s) { toCells(s, false, CellShape::kQuadrants); }
void BM_NoiseToBraille(benchmark::State& s) { toCells(s, true, CellShape::kBraille); }
void BM_PlotToSixel(benchmark::State& s) { toSixel(s, false); }
void BM_NoiseToSixel(benchmark::State& s) { toSixel(s, true); }

BENCHMARK(BM_ReadEgaFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotToBraille)->Args({80, 25})->Args({192, 60})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotToBlocks)->Args({80, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseToBraille)->Args({80, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotToSixel)->Args({80, 25})->Args({192, 60})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseToSixel)->Args({80, 25})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qfv::term
