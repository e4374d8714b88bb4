#pragma once
// A quadrupole doublet recorded on a sinusoidal drive: a raw double spectrum of 1024 channels
// whose first half sweeps v(i) = A sin(pi (i - c) / 512) and whose second half sweeps the same
// velocities back, so channel i and 1025 - i share a velocity (folding point 512.5).
#include <cmath>
#include <string>
#include <vector>

#include "tools/demo_spectra.h"
#include "dialogs/working_forms.h"

namespace qfv::fixture {

struct SineDoublet {
  double amplitudeMmPerS = 4.0;
  double centreChannel = 256.5;
  double baseLine = 1.0E6;  // per raw channel; twice that once folded
  double isomerShift = 0.35;
  double splitting = 0.80;
  double width = 0.30;
  double depth = 0.08;  // relative to the base line

  double velocity(int i) const {
    const int up = i <= 512 ? i : 1025 - i;
    return amplitudeMmPerS * std::sin(3.14159265358979323846 * (up - centreChannel) / 512.0);
  }
  // Raw counts, Poisson noise from the seed.
  std::vector<float> rawCounts(uint64_t seed) const {
    const std::vector<demo::Line> lines = {{isomerShift - splitting / 2, depth, width},
                                           {isomerShift + splitting / 2, depth, width}};
    demo::Random random(seed);
    std::vector<float> counts(1024);
    for (int i = 1; i <= 1024; ++i)
      counts[static_cast<size_t>(i - 1)] =
          static_cast<float>(random.poisson(baseLine * demo::transmission(velocity(i), lines)));
    return counts;
  }
  std::string asciiFile(uint64_t seed) const {
    return demo::asciiImage(Title("Doublet on a sinusoidal drive, double spectrum, 1024 channels"), rawCounts(seed));
  }
  // The folded spectrum's parameters in the order of the doublet T-matrix: base line,
  // amplitude (depth in counts), isomer shift, quadrupole splitting, line width.
  std::vector<double> truth() const { return {2.0 * baseLine, 2.0 * baseLine * depth, isomerShift, splitting, width}; }
};

}  // namespace qfv::fixture
