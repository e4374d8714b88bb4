#include "fit/sites/linear_algebra.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qfv::sites {

bool choleskyFactor(std::vector<double>& a, int n, StopCheck* stop) {
  for (int j = 0; j < n; ++j) {
    if (stop && (*stop)()) return false;
    double d = a[j * n + j];
    for (int k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    d = std::sqrt(d);
    a[j * n + j] = d;
    for (int i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (int k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / d;
    }
  }
  return true;
}

namespace {

// The factor's solve for the unit vector e_j: the forward pass starts at row j, as the rows
// above it stay zeros (the same numbers as the solve of the whole vector).
void unitSolve(const std::vector<double>& l, int n, int j, std::vector<double>& b) {
  std::fill(b.begin(), b.end(), 0.0);
  b[j] = 1.0;
  for (int i = j; i < n; ++i) {
    double s = b[i];
    for (int k = j; k < i; ++k) s -= l[i * n + k] * b[k];
    b[i] = s / l[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int k = i + 1; k < n; ++k) s -= l[k * n + i] * b[k];
    b[i] = s / l[i * n + i];
  }
}

}  // namespace

void choleskySolve(const std::vector<double>& l, int n, std::vector<double>& b) {
  for (int i = 0; i < n; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= l[i * n + k] * b[k];
    b[i] = s / l[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int k = i + 1; k < n; ++k) s -= l[k * n + i] * b[k];
    b[i] = s / l[i * n + i];
  }
}

bool symmetricInverse(std::vector<double> a, int n, std::vector<double>& inverse, StopCheck* stop) {
  // Equilibrate first: the variables differ in scale by many orders of magnitude.
  std::vector<double> d(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double v = a[i * n + i];
    if (!(v > 0.0)) return false;
    d[i] = 1.0 / std::sqrt(v);
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * n + j] *= d[i] * d[j];
  if (!choleskyFactor(a, n, stop)) return false;
  inverse.assign(static_cast<size_t>(n) * n, 0.0);
  std::vector<double> e(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    if (stop && (*stop)()) return false;
    unitSolve(a, n, j, e);
    for (int i = 0; i < n; ++i) inverse[i * n + j] = e[i] * d[i] * d[j];
  }
  return true;
}

bool determinedInverse(const std::vector<double>& a, int n, double tolerance, std::vector<double>& inverse,
                       std::vector<char>& determined, StopCheck* stop) {
  determined.assign(static_cast<size_t>(n), 0);
  inverse.assign(static_cast<size_t>(n) * n, std::numeric_limits<double>::quiet_NaN());
  double largest = 0.0;
  for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(a[i * n + i]));
  if (!(largest > 0.0) || !std::isfinite(largest)) return false;
  std::vector<double> d(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    const double v = a[i * n + i];
    if (v > 1.0E-300 && v > largest * 1.0E-300 && std::isfinite(v)) d[i] = 1.0 / std::sqrt(v);
  }
  // Cholesky of the equilibrated matrix, one column at a time, keeping only those with a pivot.
  std::vector<int> kept;
  kept.reserve(static_cast<size_t>(n));
  std::vector<double> l(static_cast<size_t>(n) * n, 0.0), row;
  row.reserve(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    if (stop && (*stop)()) return false;
    if (d[j] == 0.0) continue;
    row.assign(kept.size(), 0.0);
    for (size_t r = 0; r < kept.size(); ++r) {
      const int k = kept[r];
      double s = a[j * n + k] * d[j] * d[k];
      for (size_t q = 0; q < r; ++q) s -= row[q] * l[r * n + q];
      row[r] = s / l[r * n + r];
    }
    double pivot = 1.0;
    for (double v : row) pivot -= v * v;
    if (!(pivot > tolerance)) continue;
    const size_t r = kept.size();
    for (size_t q = 0; q < r; ++q) l[r * n + q] = row[q];
    l[r * n + r] = std::sqrt(pivot);
    kept.push_back(j);
  }
  const int m = static_cast<int>(kept.size());
  if (m == 0) return false;
  std::vector<double> factor(static_cast<size_t>(m) * m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) factor[i * m + j] = l[static_cast<size_t>(i) * n + j];
  std::vector<double> e(static_cast<size_t>(m));
  for (int j = 0; j < m; ++j) {
    if (stop && (*stop)()) return false;
    unitSolve(factor, m, j, e);
    for (int i = 0; i < m; ++i) inverse[kept[i] * n + kept[j]] = e[i] * d[kept[i]] * d[kept[j]];
  }
  for (int k : kept) determined[k] = 1;
  return true;
}

namespace {

// Solves G_PP z = h_P on the passive set; false when that block is singular.
bool passiveSolve(const std::vector<double>& g, const std::vector<double>& h, int n, const std::vector<int>& passive,
                  std::vector<double>& z, StopCheck* stop) {
  const int m = static_cast<int>(passive.size());
  std::vector<double> a(static_cast<size_t>(m) * m);
  std::vector<double> b(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    b[i] = h[passive[i]];
    for (int j = 0; j < m; ++j) a[i * m + j] = g[passive[i] * n + passive[j]];
  }
  if (!choleskyFactor(a, m, stop)) return false;
  choleskySolve(a, m, b);
  std::fill(z.begin(), z.end(), 0.0);
  for (int i = 0; i < m; ++i) z[passive[i]] = b[i];
  return true;
}

}  // namespace

void nonNegativeQuadratic(const std::vector<double>& g, const std::vector<double>& h, int n, std::vector<double>& x,
                          StopCheck* stop) {
  if (n == 0) return;
  double scale = 0.0;
  for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(h[i]));
  const double tol = 1.0E-12 * (scale > 0.0 ? scale : 1.0);
  std::vector<char> inP(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    if (x[i] > 0.0) inP[i] = 1;
    else x[i] = 0.0;
  }
  std::vector<double> z(static_cast<size_t>(n)), w(static_cast<size_t>(n));
  auto passiveList = [&] {
    std::vector<int> p;
    for (int i = 0; i < n; ++i)
      if (inP[i]) p.push_back(i);
    return p;
  };
  // Brings x to the optimum on its passive set, dropping variables that would turn negative.
  auto inner = [&] {
    for (int guard = 0; guard < 3 * n + 10; ++guard) {
      const std::vector<int> p = passiveList();
      if (p.empty()) return true;
      if (!passiveSolve(g, h, n, p, z, stop)) return false;
      double alpha = 1.0;
      bool feasible = true;
      for (int i : p)
        if (z[i] <= 0.0) {
          feasible = false;
          alpha = std::min(alpha, x[i] / (x[i] - z[i]));
        }
      if (feasible) {
        for (int i : p) x[i] = z[i];
        return true;
      }
      for (int i : p) {
        x[i] += alpha * (z[i] - x[i]);
        if (x[i] <= 1.0E-14 * std::fabs(z[i]) || x[i] <= 0.0) {
          x[i] = 0.0;
          inP[i] = 0;
        }
      }
    }
    return true;
  };
  inner();
  for (int outer = 0; outer < 3 * n + 10; ++outer) {
    if (stop && (*stop)()) return;
    int best = -1;
    double top = tol;
    for (int i = 0; i < n; ++i) {
      double s = h[i];
      for (int j = 0; j < n; ++j) s -= g[i * n + j] * x[j];
      w[i] = s;
      if (!inP[i] && s > top) top = s, best = i;
    }
    if (best < 0) return;
    inP[best] = 1;
    if (!inner()) {
      // A singular block: the newest variable adds nothing independent; leave it out.
      inP[best] = 0;
      x[best] = 0.0;
      return;
    }
  }
}

}  // namespace qfv::sites
