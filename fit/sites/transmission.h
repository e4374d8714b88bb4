#pragma once
// A thick absorber: the counts over the base line are 1 - f_s + f_s times the integral of the
// source line L_s(E - v) against exp(-t_a sigma(E)), sigma the sum of all sites' lines with the
// site areas read as shares of the effective thickness t_a.
#include <cstddef>
#include <vector>

#include "fit/sites/grid_convolution.h"
#include "fit/sites/site_lines.h"

namespace qfv::sites {

// The natural width of the 14.4 keV level in velocity, hbar c / (E_gamma tau) with tau = 141 ns:
// a line of the absorber takes pi/2 of it times its share of t_a as its area in sigma, so t_a is
// the effective thickness of a line of natural width (sigma_0 f_a n_a) whatever its broadening.
constexpr double kNaturalWidthMmPerS = 0.0970;

struct AbsorberValue {
  double v = 0.0;
  int column = -1;  // -1: constant
  double factor = 0.0;
};

struct Absorber {
  AbsorberValue thickness, sourceFraction, sourceWidth;
};

Absorber absorberOf(const SiteModel& model, const ColumnMap& map, const std::vector<double>& full);

// Scratch space kept between evaluations, so a fit allocates nothing after its first step.
struct TransmissionWork {
  std::vector<double> t, dt, grid, sigma, dSigma, remainder, dRemainder, kernel, dKernel, thin, dThin, dArea;
  std::vector<double> scratch, dKappa, expm, convolved, channelRemainder, channelSlopes, channelSourceSlope;
  std::vector<Line> broadened;
  std::vector<int> active;
  GridConvolution source, sourceSlope;  // the source line and its slope by its width
  size_t kernelPoints = 0;  // the grid and source width source was made for
  double kernelStep = 0.0, kernelWidth = 0.0;
};

// The transmission at each of n velocities into t; with dt (column c of n values at dt + c * n)
// also its derivative by each of the columns variables.
void transmission(const std::vector<Line>& lines, const Absorber& a, const double* velocity, size_t n, double* t,
                  double* dt, int columns, TransmissionWork& work);

// counts holds the background at each velocity and becomes background x transmission; jacobian,
// when given, holds the background's derivatives and becomes the counts'.
void thickAbsorberCounts(const std::vector<Line>& lines, const Absorber& a, const double* velocity, size_t n,
                         double* counts, double* jacobian, int columns, TransmissionWork& work);

}  // namespace qfv::sites
