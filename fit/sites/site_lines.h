#pragma once
// The lines of a site model: every site, histogram bin and Gaussian component becomes a set of
// lines whose position, widths and area are known, with their derivatives with respect to the
// fitted variables.
#include <array>
#include <vector>

#include "fit/sites/site_model.h"

namespace qfv::sites {

// Line positions of the 57Fe sextet in mm/s per tesla, lines 1 to 6, scaled so that 33 T gives
// the alpha-iron standard (outer lines 10.657 mm/s apart, lines 2-5 6.167, lines 3-4 1.677),
// the length standard every calibration uses; the ratio of the two splittings is that of the
// nuclear moments (+0.0903 and -0.1549 nuclear magnetons, spins 1/2 and 3/2) within 0.1 %.
extern const std::array<double, 6> kSextetMmPerSPerTesla;
// How the quadrupole shift moves each line.
constexpr std::array<double, 6> kSextetQuadrupole = {1.0, -1.0, -1.0, -1.0, -1.0, 1.0};

// A sum of a few derivative terms: (variable column, coefficient).
struct Gradient {
  int count = 0;
  std::array<int, 8> column{};
  std::array<double, 8> coef{};
  void add(int c, double v) {
    if (c < 0 || v == 0.0) return;
    for (int i = 0; i < count; ++i)
      if (column[i] == c) {
        coef[i] += v;
        return;
      }
    column[count] = c;
    coef[count++] = v;
  }
};

struct Line {
  double position = 0.0;
  double width = 0.0;
  double sigma = 0.0;  // 0: a Lorentzian
  double area = 0.0;
  Gradient dPosition, dWidth, dSigma, dArea;
  int site = 0;  // index of the site it belongs to
  // A relaxation line: two field states at position -+ splitting exchanging at rate (mm/s).
  bool relaxation = false;
  double splitting = 0.0, rate = 0.0;
  Gradient dSplitting, dRate;
  // Back to a new line's values; a gradient's slots past its count are never read, so they stay.
  void reset() {
    position = width = sigma = area = 0.0;
    dPosition.count = dWidth.count = dSigma.count = dArea.count = 0;
    site = 0;
    relaxation = false;
    splitting = rate = 0.0;
    dSplitting.count = dRate.count = 0;
  }
};

// Where each parameter goes in the fit: a free one is a variable column, a tied one follows
// the free (or fixed) value at the end of its ties, a fixed one is constant.
struct ColumnMap {
  std::vector<int> column;       // by parameter: the variable column, or -1 for a constant
  std::vector<double> factor;    // d parameter / d variable
  std::vector<int> freeParameters;  // parameter index of each variable column
  int histogramColumn = 0;       // first column of the histogram amplitudes
  int columns = 0;
};

ColumnMap makeColumnMap(const SiteModel& model);
// Every parameter's value from the free values, through the ties.
std::vector<double> fullValues(const SiteModel& model, const std::vector<double>& freeValues);
// The same into full, with done as scratch: a caller that keeps both allocates nothing.
void fullValues(const SiteModel& model, const std::vector<double>& freeValues, std::vector<double>& full,
                std::vector<char>& done);

// The lines at the given parameter values and histogram amplitudes (the area of each bin, in the
// order of the sites).
// derivatives false: the lines' gradients may leave out what only the Hamiltonian's values move.
// The lines already in the list are reused in place.
void expandLines(const SiteModel& model, const ColumnMap& map, const std::vector<double>& full,
                 const std::vector<double>& amplitudes, std::vector<Line>& lines, bool derivatives = true);

}  // namespace qfv::sites
