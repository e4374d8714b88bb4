// Blocks of channels small enough that a line's three terms stay in the first-level cache
// while they go into its columns; sums with several accumulators, so the additions overlap.
#include "fit/sites/site_kernel.h"

#include <algorithm>

#include "fit/kernel_target.h"

// The 4-lane vectors never cross a call: the helpers are always inlined into each build.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qfv::sites {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kBlock = 64;

typedef double Vec __attribute__((vector_size(32)));
typedef double VecUnaligned __attribute__((vector_size(32), aligned(8), may_alias));
constexpr size_t kLanes = 4;

__attribute__((always_inline)) inline Vec load(const double* p) { return *reinterpret_cast<const VecUnaligned*>(p); }

// The lanes and accumulators added in one order, whatever the build.
__attribute__((always_inline)) inline double total(Vec a, Vec b, Vec c, Vec d) {
  const Vec s = (a + b) + (c + d);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

__attribute__((always_inline)) inline double dot(const double* a, const double* b, size_t n) {
  Vec s0{}, s1{}, s2{}, s3{};
  size_t i = 0;
  for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
    s0 += load(a + i) * load(b + i);
    s1 += load(a + i + kLanes) * load(b + i + kLanes);
    s2 += load(a + i + 2 * kLanes) * load(b + i + 2 * kLanes);
    s3 += load(a + i + 3 * kLanes) * load(b + i + 3 * kLanes);
  }
  double s = total(s0, s1, s2, s3);
  for (; i < n; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

QFV_HOT void subtractLorentzian(const double* velocity, size_t n, double position, double width, double area,
                                double* model, const ColumnUpdate* updates, int count, bool slopes) {
  const double g = 0.5 * width;
  alignas(64) double term[3][kBlock];
  for (size_t start = 0; start < n; start += kBlock) {
    const size_t len = std::min(kBlock, n - start);
    const double* x = velocity + start;
    if (slopes) {
      // One division for the three terms.
      for (size_t i = 0; i < len; ++i) {
        const double u = x[i] - position;
        const double r = 1.0 / (u * u + g * g);
        const double l = g * r * (1.0 / kPi);
        term[0][i] = l;
        term[1][i] = 2.0 * u * l * r;
        term[2][i] = (u * u - g * g) * r * r * (0.5 / kPi);
      }
    } else {
      for (size_t i = 0; i < len; ++i) {
        const double u = x[i] - position;
        term[0][i] = g / (kPi * (u * u + g * g));
      }
    }
    double* y = model + start;
    for (size_t i = 0; i < len; ++i) y[i] -= area * term[0][i];
    for (int k = 0; k < count; ++k) {
      double* c = updates[k].column + start;
      const double* t = term[updates[k].term];
      const double s = updates[k].coef;
      for (size_t i = 0; i < len; ++i) c[i] -= s * t[i];
    }
  }
}

QFV_HOT double dotProduct(const double* a, const double* b, size_t n) { return dot(a, b, n); }

QFV_HOT double weightedSquares(const double* w, const double* model, const double* counts, size_t n) {
  Vec s[4] = {};
  size_t i = 0;
  for (; i + 4 * kLanes <= n; i += 4 * kLanes)
    for (size_t k = 0; k < 4; ++k) {
      const size_t at = i + k * kLanes;
      const Vec r = load(model + at) - load(counts + at);
      s[k] += load(w + at) * r * r;
    }
  double sum = total(s[0], s[1], s[2], s[3]);
  for (; i < n; ++i) {
    const double r = model[i] - counts[i];
    sum += w[i] * r * r;
  }
  return sum;
}

// Four columns against one in a pass: the shared column is loaded once for the four sums.
QFV_HOT void weightedGram(const double* w, const double* const* columns, int m, size_t n, double* h, double* scratch) {
  for (int a = 0; a < m; ++a) {
    const double* ca = columns[a];
    for (size_t i = 0; i < n; ++i) scratch[i] = w[i] * ca[i];
    int b = a;
    for (; b + 4 <= m; b += 4) {
      const double* c[4] = {columns[b], columns[b + 1], columns[b + 2], columns[b + 3]};
      Vec s[4][2] = {};
      size_t i = 0;
      for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
        const Vec x0 = load(scratch + i), x1 = load(scratch + i + kLanes);
        for (int k = 0; k < 4; ++k) {
          s[k][0] += x0 * load(c[k] + i);
          s[k][1] += x1 * load(c[k] + i + kLanes);
        }
      }
      for (int k = 0; k < 4; ++k) {
        const Vec t = s[k][0] + s[k][1];
        double sum = (t[0] + t[1]) + (t[2] + t[3]);
        for (size_t j = i; j < n; ++j) sum += scratch[j] * c[k][j];
        h[a * m + b + k] = h[(b + k) * m + a] = sum;
      }
    }
    for (; b < m; ++b) h[a * m + b] = h[b * m + a] = dot(scratch, columns[b], n);
  }
}

}  // namespace qfv::sites
