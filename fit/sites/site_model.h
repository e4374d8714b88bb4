#pragma once
// A spectrum model described by sites (singlets, doublets, sextets and distributions of them)
// instead of a T-matrix: what the model file says, checked and with its ties resolved.
#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace qfv::sites {

enum class SiteKind { kSinglet, kDoublet, kSextet, kFieldDistribution, kSplittingDistribution, kHamiltonian, kRelaxation };
// How a distribution is described: a histogram of non-negative probabilities on a grid, or a
// sum of Gaussian components, each a site whose lines are Voigt profiles.
enum class DistributionForm { kNone, kHistogram, kGaussians };

// The values a site may have, each at most once.
enum Slot : int {
  kIsomerShift,
  kSplitting,        // quadrupole splitting of a doublet
  kField,            // hyperfine field of a sextet, tesla
  kQuadrupoleShift,  // of a sextet: lines 1 and 6 move by +shift, lines 2 to 5 by -shift
  kWidth,            // Lorentzian full width at half maximum
  kArea,             // the site's total area, counts x mm/s
  kAsymmetry,        // of a doublet: (right area - left area) / total area
  kAreaRatio,        // x of the sextet's ratios 3 : x : 1 : 1 : x : 3
  kSigma,            // Gaussian standard deviation of every line (Voigt lines)
  kShiftSlope,       // a distribution's isomer shift per unit of its variable
  kQuadrupoleSlope,  // a field distribution's quadrupole shift per tesla
  kTheta,            // the field's polar angle in the gradient's frame, degrees
  kPhi,              // the field's azimuth in the gradient's frame, degrees
  kGammaTheta,       // a single crystal's gamma-ray direction in the gradient's frame, degrees
  kGammaPhi,
  kRate,             // the field's flip rate, per second
  kSlotCount
};

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct Parameter {
  std::string name;  // "site.parameter", or "background.base_line"
  double value = 0.0;
  bool fixed = false;
  double min = -kUnbounded;
  double max = kUnbounded;
  int tie = -1;  // index of the parameter this one follows: value = factor x that + offset
  double tieFactor = 1.0;
  double tieOffset = 0.0;
  int line = 0;  // where the model file gives it
};

struct Component {
  int mean = -1;  // parameter indices
  int sigma = -1;
  int area = -1;
};

struct Site {
  std::string name;
  std::string label;  // any text the legends and documents show for it; empty: the name
  SiteKind kind = SiteKind::kSinglet;
  int line = 0;
  std::array<int, kSlotCount> slot;  // parameter index, or -1 when the site has no such value
  DistributionForm form = DistributionForm::kNone;
  double gridMin = 0.0;  // histogram: bin centres from gridMin to gridMax
  double gridMax = 0.0;
  int bins = 0;
  double smoothing = 0.0;  // weight of the second-difference penalty on the probabilities
  bool autoSmoothing = false;  // the fit chooses the weight (generalised cross-validation)
  std::vector<Component> components;
  Site() { slot.fill(-1); }
  double binCentre(int k) const { return bins > 1 ? gridMin + (gridMax - gridMin) * k / (bins - 1) : gridMin; }
  // The grid's middle, the origin of the shift slopes.
  double gridMiddle() const { return 0.5 * (gridMin + gridMax); }
};

struct SiteModel {
  std::string title;
  std::vector<Parameter> parameters;
  std::vector<Site> sites;
  int baseLine = -1;
  int slope = -1;      // counts per mm/s
  int curvature = -1;  // counts per (mm/s)^2
  // A thick absorber (all -1: a thin one): the counts follow the transmission integral.
  int thickness = -1;       // effective thickness t_a
  int sourceFraction = -1;  // the source's recoil-free fraction
  int sourceWidth = -1;     // the source line's full width, mm/s
  bool thick() const { return thickness >= 0; }
  size_t histogramBins() const {
    size_t n = 0;
    for (const Site& s : sites)
      if (s.form == DistributionForm::kHistogram) n += static_cast<size_t>(s.bins);
    return n;
  }
};

const char* kindName(SiteKind kind);
bool isDistribution(SiteKind kind);

}  // namespace qfv::sites
