#include "fit/sites/transmission.h"

#include <algorithm>
#include <cmath>

#include "fit/kernel_target.h"
#include "fit/sites/line_profile.h"
#include "fit/sites/relaxation_profile.h"

namespace qfv::sites {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Grid steps a half-width of the narrowest line or of the source: the trapezoid rule over the
// whole line converges exponentially; 3.5 keep 2E-9 of the base line up to t_a 30 (2.5 give 4E-7).
constexpr double kStepsPerHalfWidth = 3.5;
// A bound on the grid (reached only by lines far narrower than any absorber's), so an evaluation
// on a non-linear drive stays within a tenth of a second.
constexpr size_t kMaxGrid = 50000;

// A dot product in eight running sums, which the compiler keeps in vector registers (one sum
// would be a chain of dependent additions, as no reassociation is allowed).
QFV_HOT double dot(const double* a, const double* b, size_t m) {
  double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  size_t j = 0;
  for (; j + 8 <= m; j += 8)
    for (size_t l = 0; l < 8; ++l) s[l] += a[j + l] * b[j + l];
  double t = 0.0;
  for (; j < m; ++j) t += a[j] * b[j];
  return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7])) + t;
}

// sum[i] = the sum of area x profile of every line at x[i]; with d (column c at d + c * m) also its
// derivative by each variable, added to what d holds.
QFV_HOT void sumLines(const std::vector<Line>& lines, const double* x, size_t m, double* sum, double* d,
              std::vector<double>& scratch) {
  std::fill(sum, sum + m, 0.0);
  scratch.resize(6 * m);
  double* val = scratch.data();
  double* dp = val + m;
  double* dw = dp + m;
  double* ds = dw + m;
  double* dsplit = ds + m;
  double* drate = dsplit + m;
  for (const Line& l : lines) {
    const bool deriv = d != nullptr;
    if (l.relaxation) {
      for (size_t i = 0; i < m; ++i) {
        const RelaxationTerms t = relaxationLine(x[i], l.position, l.width, l.splitting, l.rate);
        val[i] = t.value, dp[i] = t.dPosition, dw[i] = t.dWidth, dsplit[i] = t.dSplitting, drate[i] = t.dRate;
      }
    } else if (l.sigma > 0.0) {
      for (size_t i = 0; i < m; ++i) {
        const ProfileTerms t = voigt(x[i], l.position, l.width, l.sigma);
        val[i] = t.value, dp[i] = t.dPosition, dw[i] = t.dWidth, ds[i] = t.dSigma;
      }
    } else if (deriv) {
      for (size_t i = 0; i < m; ++i) {
        const ProfileTerms t = lorentzian(x[i], l.position, l.width);
        val[i] = t.value, dp[i] = t.dPosition, dw[i] = t.dWidth;
      }
    } else {
      for (size_t i = 0; i < m; ++i) val[i] = lorentzianValue(x[i], l.position, l.width);
    }
    for (size_t i = 0; i < m; ++i) sum[i] += l.area * val[i];
    if (!deriv) continue;
    auto add = [&](const Gradient& g, const double* v, double scale) {
      for (int k = 0; k < g.count; ++k) {
        double* col = d + static_cast<size_t>(g.column[k]) * m;
        const double s = scale * g.coef[k];
        for (size_t i = 0; i < m; ++i) col[i] += s * v[i];
      }
    };
    add(l.dArea, val, 1.0);
    add(l.dPosition, dp, l.area);
    add(l.dWidth, dw, l.area);
    if (l.sigma > 0.0 && !l.relaxation) add(l.dSigma, ds, l.area);
    if (l.relaxation) {
      add(l.dSplitting, dsplit, l.area);
      add(l.dRate, drate, l.area);
    }
  }
}

}  // namespace

Absorber absorberOf(const SiteModel& model, const ColumnMap& map, const std::vector<double>& full) {
  auto value = [&](int index) {
    const size_t i = static_cast<size_t>(index);
    return AbsorberValue{full[i], map.column[i], map.factor[i]};
  };
  return Absorber{value(model.thickness), value(model.sourceFraction), value(model.sourceWidth)};
}

void transmission(const std::vector<Line>& lines, const Absorber& a, const double* velocity, size_t n, double* t,
                  double* jacobian, int columns, TransmissionWork& w) {
  if (n == 0) return;
  const bool deriv = jacobian != nullptr;
  const size_t cols = deriv ? static_cast<size_t>(columns) : 0;
  std::vector<double>& scratch = w.scratch;
  // sigma is normalised by the sum of the areas: kappa = t_a (pi/2) Gamma_0 / S.
  double areaSum = 0.0;
  w.dArea.assign(cols, 0.0);
  for (const Line& l : lines) {
    areaSum += l.area;
    if (deriv)
      for (int k = 0; k < l.dArea.count; ++k) w.dArea[static_cast<size_t>(l.dArea.column[k])] += l.dArea.coef[k];
  }
  const double unit = 0.5 * kPi * kNaturalWidthMmPerS;
  const double kappa = areaSum != 0.0 ? a.thickness.v * unit / areaSum : 0.0;
  std::vector<double>& dKappa = w.dKappa;
  dKappa.assign(cols, 0.0);
  if (deriv && areaSum != 0.0) {
    for (size_t c = 0; c < cols; ++c) dKappa[c] = -kappa * w.dArea[c] / areaSum;
    if (a.thickness.column >= 0) dKappa[static_cast<size_t>(a.thickness.column)] += a.thickness.factor * unit / areaSum;
  }

  // The thin part, exact: the source line convolved with each line broadens it by the source width.
  w.broadened = lines;
  for (Line& l : w.broadened) {
    l.width += a.sourceWidth.v;
    l.dWidth.add(a.sourceWidth.column, a.sourceWidth.factor);
  }
  w.thin.resize(n);
  w.dThin.assign(cols * n, 0.0);
  sumLines(w.broadened, velocity, n, w.thin.data(), deriv ? w.dThin.data() : nullptr, scratch);

  // What the thin part leaves out: 1 - exp(-tau) - tau on a grid over the lines and the channels,
  // far enough out that its tails times the source's add less than 5E-8.
  double lo = velocity[0], hi = velocity[0];
  for (size_t i = 0; i < n; ++i) lo = std::min(lo, velocity[i]), hi = std::max(hi, velocity[i]);
  double halfWidth = 0.5 * a.sourceWidth.v, tail = 0.0;
  const double vlo = lo, vhi = hi;
  for (const Line& l : lines) {
    halfWidth = std::min(halfWidth, 0.5 * l.width);
    const double p = std::clamp(l.position, vlo - 40.0, vhi + 40.0);
    lo = std::min(lo, p);
    hi = std::max(hi, p);
    tail += std::fabs(l.area) * (0.5 * l.width + std::fabs(l.splitting) + 3.0 * l.sigma);
  }
  tail *= std::fabs(kappa) / kPi;
  const double reach = std::max(2.0, std::pow(0.5 * a.sourceWidth.v * tail * tail / (6.0 * kPi * 5.0E-8), 0.2));
  lo -= reach;
  hi += reach;
  double step = std::max(halfWidth, 1.0E-5) / kStepsPerHalfWidth;
  if ((hi - lo) / step > static_cast<double>(kMaxGrid)) step = (hi - lo) / static_cast<double>(kMaxGrid);
  // Equally spaced channels (a linear drive) fall on grid points, so one table of the source line
  // serves every channel: channel i sits at grid point first + stride i.
  const double spacing = n > 1 ? (velocity[n - 1] - velocity[0]) / static_cast<double>(n - 1) : 0.0;
  bool aligned = n > 1 && spacing != 0.0;
  for (size_t i = 0; i < n && aligned; ++i)
    aligned = std::fabs(velocity[i] - (velocity[0] + spacing * static_cast<double>(i))) <= 1.0E-9 * std::fabs(spacing);
  long first = 0, stride = 0;
  if (aligned) {
    const double per = std::ceil(std::fabs(spacing) / step);
    aligned = per <= 1.0E4;
    if (aligned) {
      step = std::fabs(spacing) / per;
      stride = static_cast<long>(per) * (spacing > 0.0 ? 1 : -1);
      // In blocks of 64 points, so the grid (and the source's transform) stays while lines move.
      first = (static_cast<long>(std::ceil((velocity[0] - lo) / step)) + 63) / 64 * 64;
      lo = velocity[0] - static_cast<double>(first) * step;
    }
  }
  const size_t m = aligned ? (static_cast<size_t>((hi - lo) / step) + 64) / 64 * 64 : static_cast<size_t>((hi - lo) / step) + 1;
  w.grid.resize(m);
  for (size_t j = 0; j < m; ++j) w.grid[j] = lo + step * static_cast<double>(j);
  w.sigma.resize(m);
  w.dSigma.assign(cols * m, 0.0);
  sumLines(lines, w.grid.data(), m, w.sigma.data(), deriv ? w.dSigma.data() : nullptr, scratch);
  w.remainder.resize(m);
  std::vector<double>& expm = w.expm;
  expm.resize(m);
  for (size_t j = 0; j < m; ++j) {
    const double tau = kappa * w.sigma[j];
    const double e1 = std::expm1(-tau);  // exp(-tau) - 1
    w.remainder[j] = -e1 - tau;
    expm[j] = e1;
  }
  // d remainder = (exp(-tau) - 1) d tau, for the columns tau depends on.
  w.active.clear();
  w.dRemainder.resize(cols * m);
  for (size_t c = 0; c < cols; ++c) {
    const double* ds = w.dSigma.data() + c * m;
    double* dr = w.dRemainder.data() + w.active.size() * m;
    bool any = dKappa[c] != 0.0;
    for (size_t j = 0; j < m && !any; ++j) any = ds[j] != 0.0;
    if (!any) continue;
    for (size_t j = 0; j < m; ++j) dr[j] = expm[j] * (kappa * ds[j] + dKappa[c] * w.sigma[j]);
    w.active.push_back(static_cast<int>(c));
  }
  const size_t active = w.active.size();
  const bool sourceFree = deriv && a.sourceWidth.column >= 0;
  // What the grid adds at each channel: R, its derivative by each active column, and by the
  // source width (in channel order, then column by column).
  w.channelRemainder.resize(n);
  w.channelSlopes.resize(active * n);
  w.channelSourceSlope.resize(sourceFree ? n : 0);
  if (aligned) {
    // Channels on grid points: one convolution of the grid with the source line gives every channel.
    // The source line's transform stays while the grid and the source width do.
    const bool sameSource = w.kernelPoints == m && w.kernelStep == step && w.kernelWidth == a.sourceWidth.v;
    if (!sameSource || sourceFree) {
      w.kernel.resize(m);
      w.dKernel.resize(sourceFree ? m : 0);
      for (size_t s = 0; s < m; ++s) {
        const ProfileTerms p = lorentzian(static_cast<double>(s) * step, 0.0, a.sourceWidth.v);
        w.kernel[s] = p.value;
        if (sourceFree) w.dKernel[s] = p.dWidth;
      }
    }
    if (!sameSource) {
      w.source.setKernel(w.kernel.data(), m);
      w.kernelPoints = m;
      w.kernelStep = step;
      w.kernelWidth = a.sourceWidth.v;
    }
    w.convolved.resize(m);
    auto sample = [&](double* out) {
      for (size_t i = 0; i < n; ++i) out[i] = w.convolved[static_cast<size_t>(first + stride * static_cast<long>(i))] * step;
    };
    w.source.apply(w.remainder.data(), w.convolved.data());
    sample(w.channelRemainder.data());
    for (size_t c = 0; c < active; ++c) {
      w.source.apply(w.dRemainder.data() + c * m, w.convolved.data());
      sample(w.channelSlopes.data() + c * n);
    }
    if (sourceFree) {
      w.sourceSlope.setKernel(w.dKernel.data(), m);
      w.sourceSlope.apply(w.remainder.data(), w.convolved.data());
      sample(w.channelSourceSlope.data());
    }
  } else {
    // Any other scale: the source line at every grid point for each channel in turn.
    w.kernel.resize(m);
    w.dKernel.resize(sourceFree ? m : 0);
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < m; ++j) {
        const ProfileTerms p = lorentzian(w.grid[j], velocity[i], a.sourceWidth.v);
        w.kernel[j] = p.value;
        if (sourceFree) w.dKernel[j] = p.dWidth;
      }
      w.channelRemainder[i] = dot(w.kernel.data(), w.remainder.data(), m) * step;
      for (size_t c = 0; deriv && c < active; ++c)
        w.channelSlopes[c * n + i] = dot(w.kernel.data(), w.dRemainder.data() + c * m, m) * step;
      if (sourceFree) w.channelSourceSlope[i] = dot(w.dKernel.data(), w.remainder.data(), m) * step;
    }
  }

  const double f = a.sourceFraction.v;
  for (size_t i = 0; i < n; ++i) {
    const double absorbed = kappa * w.thin[i] + w.channelRemainder[i];
    t[i] = 1.0 - f * absorbed;
    if (!deriv) continue;
    for (size_t c = 0; c < cols; ++c) jacobian[c * n + i] = -f * (kappa * w.dThin[c * n + i] + dKappa[c] * w.thin[i]);
    for (size_t c = 0; c < active; ++c)
      jacobian[static_cast<size_t>(w.active[c]) * n + i] -= f * w.channelSlopes[c * n + i];
    if (sourceFree)
      jacobian[static_cast<size_t>(a.sourceWidth.column) * n + i] -= f * a.sourceWidth.factor * w.channelSourceSlope[i];
    if (a.sourceFraction.column >= 0)
      jacobian[static_cast<size_t>(a.sourceFraction.column) * n + i] -= a.sourceFraction.factor * absorbed;
  }
}

void thickAbsorberCounts(const std::vector<Line>& lines, const Absorber& a, const double* velocity, size_t n,
                         double* counts, double* jacobian, int columns, TransmissionWork& w) {
  w.t.resize(n);
  w.dt.resize(jacobian ? static_cast<size_t>(columns) * n : 0);
  transmission(lines, a, velocity, n, w.t.data(), jacobian ? w.dt.data() : nullptr, columns, w);
  if (jacobian)
    for (size_t c = 0; c < static_cast<size_t>(columns); ++c) {
      double* col = jacobian + c * n;
      const double* d = w.dt.data() + c * n;
      for (size_t i = 0; i < n; ++i) col[i] = col[i] * w.t[i] + counts[i] * d[i];
    }
  for (size_t i = 0; i < n; ++i) counts[i] *= w.t[i];
}

}  // namespace qfv::sites
