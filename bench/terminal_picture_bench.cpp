// A full 640 x 350 EGA frame read from the adapter, and turned into terminal cells (braille,
// blocks) and into sixel graphics: a plot like the spectrum view's, and random pixels of all
// sixteen colours as the worst case. And the wait for the terminal's answers before the
// first picture: a terminal that answers at once, and one that never answers.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/braille.h"
#include "dialogs/working_forms.h"
#include "platform/terminal/graphics_support.h"
#include "platform/terminal/kitty.h"
#include "platform/terminal/picture_layout.h"
#include "platform/terminal/sixel.h"
#include "platform/video.h"

namespace qfv::term {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 350;

// Pixels are indexes into the palette of sixteen colours. The generator's seed is fixed, so each
// run draws the same picture.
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
    // Each line adds a dip of 120 rows with a half width of 6 pixels; the curve starts at row 60
    // and goes down to a little over 180 at a line's centre.
    for (float centre : {120.0f, 210.0f, 300.0f, 360.0f, 450.0f, 540.0f}) dip += 120.0f / (1 + std::pow((x - centre) / 6, 2.0f));
    const int curve = 60 + static_cast<int>(dip);
    image.row(curve)[x] = 9;
    // Keeps the scattered points between the frame lines in rows 36 and 287.
    const int point = std::clamp(curve + static_cast<int>(scatter(random)), 37, 286);
    image.row(point)[x] = 5;
  }
  for (int y = 150; y < 170; ++y) image.row(y)[333] ^= 12;
  // Dots in place of text; the lowest start row 338 plus x % 9 reaches 346, inside the 350 rows.
  for (int y : {2, 16, 324, 338})
    for (int x = 8; x < 600; ++x)
      if ((x * 7 + y) % 5 < 2) image.row(y + (x % 9))[x] = 14;
  return image;
}

void toCells(benchmark::State& state, bool noise, CellShape shape) {
  const IndexedImage image = egaFrame(noise);
  const int columns = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  // The spans are worked out once, outside the timed loop. For 80 x 25 cells each covers 8 x 14
  // pixels; 640 does not divide evenly by 192.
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
  // One span stands for one output pixel, so the numbers of spans are the raster's size.
  const int width = static_cast<int>(xs.size());
  const int height = static_cast<int>(ys.size());
  std::vector<uint8_t> raster(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::string out;
  for (auto _ : state) {
    // Each pass starts from an empty string, so the byte counter below is the size of one picture.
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
  // Pixels of colour 0 are skipped, since the mode set has just left the screen blank.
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

// Takes the same scaling path as toSixel at a fixed 80 x 25 cells; the encoder is also given that
// cell count.
void toKitty(benchmark::State& state) {
  const IndexedImage image = egaFrame(false);
  const std::vector<Span> xs = pixelSpans(splitEvenly(kWidth, 80), 10);
  const std::vector<Span> ys = pixelSpans(splitEvenly(kHeight, 25), 20);
  const int width = static_cast<int>(xs.size());
  const int height = static_cast<int>(ys.size());
  std::vector<uint8_t> raster(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::string out;
  for (auto _ : state) {
    out.clear();
    scaleImage(image, xs, ys.data(), height, raster.data(), width);
    encodeKitty(raster.data(), width, height, width, image.palette, 80, 25, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

// detectGraphics on a pseudo-terminal put in place of stdin and stdout; the other side
// answers the device attributes (with sixel) as soon as they are asked, or never.
void waitForAnswers(benchmark::State& state, bool answers) {
  int master = -1, slave = -1;
  winsize size{};
  // 1000 / 100 and 600 / 30 give cells of 10 x 20 pixels, the size toSixel assumes.
  size.ws_col = 100;
  size.ws_row = 30;
  size.ws_xpixel = 1000;
  size.ws_ypixel = 600;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  // Raw, as curses leaves the terminal: answers come in without waiting for a line end.
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  // Text still buffered for the real stdout must go out now, or it would later be written into the
  // pseudo-terminal.
  std::fflush(stdout);
  const int savedIn = dup(STDIN_FILENO);
  const int savedOut = dup(STDOUT_FILENO);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  // Removed for the whole process, so a value from the caller's environment has no part in the
  // runs.
  unsetenv("QFV_GRAPHICS");
  std::atomic<bool> done{false};
  // Plays the terminal on the master side while detectGraphics works on the slave through stdin
  // and stdout; it runs until done is set or a read fails.
  std::thread terminal([&] {
    std::string seen;
    char buffer[256];
    while (!done) {
      pollfd p{master, POLLIN, 0};
      // The 10 ms limit lets the thread look at done again when nothing is sent.
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      // A query may arrive split over two reads, so the bytes are collected and cut off only after
      // a whole match, answered or not.
      seen.append(buffer, static_cast<size_t>(n));
      for (size_t at; (at = seen.find("\x1b[c")) != std::string::npos; seen.erase(0, at + 3))
        if (answers && write(master, "\x1b[?62;4c", 9) != 9) break;
    }
  });
  int sixels = 0;
  for (auto _ : state) {
    std::string typed;
    // Adds one for each pass that found sixel; the counter below averages it, so 1 means all
    // passes did and 0 none.
    sixels += detectGraphics(true, kGraphicsQueryMs, typed).style == GraphicsStyle::kSixel;
  }
  // The thread must be joined before master is closed, as it still polls and reads it.
  done = true;
  terminal.join();
  dup2(savedIn, STDIN_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(savedIn);
  close(savedOut);
  close(slave);
  close(master);
  state.counters["sixel"] = benchmark::Counter(sixels, benchmark::Counter::kAvgIterations);
}

// BENCHMARK takes a function of the state alone, so these bind the other arguments.
void BM_PlotToBraille(benchmark::State& s) { toCells(s, false, CellShape::kBraille); }
void BM_PlotToBlocks(benchmark::State& s) { toCells(s, false, CellShape::kQuadrants); }
void BM_NoiseToBraille(benchmark::State& s) { toCells(s, true, CellShape::kBraille); }
void BM_PlotToSixel(benchmark::State& s) { toSixel(s, false); }
void BM_NoiseToSixel(benchmark::State& s) { toSixel(s, true); }

void BM_PlotToKitty(benchmark::State& s) { toKitty(s); }
void BM_AnswersAtOnce(benchmark::State& s) { waitForAnswers(s, true); }
void BM_NothingAnswers(benchmark::State& s) { waitForAnswers(s, false); }

BENCHMARK(BM_ReadEgaFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotToBraille)->Args({80, 25})->Args({192, 60})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotToBlocks)->Args({80, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseToBraille)->Args({80, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotToSixel)->Args({80, 25})->Args({192, 60})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseToSixel)->Args({80, 25})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotToKitty)->Unit(benchmark::kMillisecond);
// The wait is spent blocked, which CPU time would not show, so real time is measured.
BENCHMARK(BM_AnswersAtOnce)->UseRealTime()->Unit(benchmark::kMillisecond);
// Limited to three passes, since each one waits for an answer that never comes.
BENCHMARK(BM_NothingAnswers)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qfv::term
