#pragma once
// The demo spectra: synthetic Moessbauer spectra with known lines, Poisson noise from a
// fixed seed, written with the program's own writers. Used by tools/make_demo.cpp (which
// writes them to disk) and by the tests (which check the committed copies against them).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "io/record_file.h"
#include "dialogs/working_forms.h"
#include "spectrum/spectrum_writer.h"

namespace qfv::demo {

// Velocity scale of every demo spectrum after folding: channel j (1..512) is at
// (j - kCentreChannel) * kMmPerChannel mm/s, a range of about +-8 mm/s.
constexpr double kMmPerChannel = 0.03125;
constexpr double kCentreChannel = 256.5;
constexpr int kHalf = 512;

struct Line {
  double positionMmPerS;
  double depth;      // relative to the base line at the line centre
  double widthMmPerS;  // full width at half maximum
};

// Alpha-iron at room temperature: 33 T, lines 3:2:1:1:2:3.
inline const std::vector<Line> kIronSextet = {
    {-5.328, 0.060, 0.25}, {-3.083, 0.040, 0.25}, {-0.839, 0.020, 0.25},
    {0.839, 0.020, 0.25},  {3.083, 0.040, 0.25},  {5.328, 0.060, 0.25},
};
// A paramagnetic quadrupole doublet: isomer shift 0.35 mm/s, splitting 0.80 mm/s.
inline const std::vector<Line> kDoublet = {{-0.05, 0.080, 0.30}, {0.75, 0.080, 0.30}};

// splitmix64: small, portable, the same numbers on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0; }
  // Poisson counts for a large mean, by the normal approximation (exact enough at 10^6).
  double poisson(double mean) {
    const double u1 = uniform();
    const double u2 = uniform();
    double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
    double n = std::floor(mean + std::sqrt(mean) * z + 0.5);
    return n < 0.0 ? 0.0 : n;
  }

 private:
  uint64_t state_;
};

inline double velocityOfChannel(int j) { return (j - kCentreChannel) * kMmPerChannel; }

inline double transmission(double v, const std::vector<Line>& lines) {
  double t = 1.0;
  for (const Line& l : lines) {
    double x = (v - l.positionMmPerS) / (0.5 * l.widthMmPerS);
    t -= l.depth / (1.0 + x * x);
  }
  return t;
}

// A constant-acceleration double spectrum: channels 1..512 sweep up, 513..1024 the same
// velocities back down, so channel j and 1025 - j share a velocity (folding point 512.5).
inline std::vector<float> doubleSpectrum(const std::vector<Line>& lines, double baseLine, uint64_t seed) {
  Random random(seed);
  std::vector<float> counts(2 * kHalf);
  for (int j = 1; j <= 2 * kHalf; ++j) {
    int up = j <= kHalf ? j : 2 * kHalf + 1 - j;
    counts[static_cast<size_t>(j - 1)] = static_cast<float>(random.poisson(baseLine * transmission(velocityOfChannel(up), lines)));
  }
  return counts;
}

inline std::vector<float> foldedSpectrum(const std::vector<Line>& lines, double baseLine, uint64_t seed) {
  Random random(seed);
  std::vector<float> counts(kHalf);
  for (int j = 1; j <= kHalf; ++j)
    counts[static_cast<size_t>(j - 1)] = static_cast<float>(random.poisson(baseLine * transmission(velocityOfChannel(j), lines)));
  return counts;
}

struct DemoFile {
  std::string name;
  std::string bytes;
};

inline std::string asciiImage(const Title& title, const std::vector<float>& counts) {
  std::string text;
  for (const std::string& line : asciiSpectrumLines(title, counts.data(), static_cast<int32_t>(counts.size())))
    text += line + "\r\n";
  return text;
}

inline std::string unformattedImage(const Title& title, const std::vector<float>& counts) {
  return io::encodeRecords(unformattedSpectrumRecords(title, counts.data(), static_cast<int32_t>(counts.size())));
}

inline std::vector<DemoFile> demoFiles() {
  const Title ironTitle("alpha-Fe calibration foil, 57Co(Rh), double spectrum, 1024 channels");
  const Title doubletTitle("Paramagnetic doublet, IS 0.35 QS 0.80 mm/s, folded, 512 channels");
  const std::vector<float> iron = doubleSpectrum(kIronSextet, 1.0E6, 20240501);
  const std::vector<float> doublet = foldedSpectrum(kDoublet, 2.0E6, 20240502);
  return {{"FE-FOIL.ASC", asciiImage(ironTitle, iron)},
          {"FE-FOIL.UNF", unformattedImage(ironTitle, iron)},
          {"DOUBLET.ASC", asciiImage(doubletTitle, doublet)}};
}

}  // namespace qfv::demo
