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

typedef double Vec8 __attribute__((vector_size(64)));
typedef double Vec8Unaligned __attribute__((vector_size(64), aligned(8), may_alias));
constexpr size_t kLanes8 = 8;

__attribute__((always_inline)) inline Vec8 load8(const double* p) { return *reinterpret_cast<const Vec8Unaligned*>(p); }
__attribute__((always_inline)) inline void store8(double* p, Vec8 v) { *reinterpret_cast<Vec8Unaligned*>(p) = v; }
__attribute__((always_inline)) inline double total8(Vec8 s) {
  return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// Where a column's pairs begin among the accumulators: the gradient's m, then the upper
// triangle row by row.
constexpr int pairIndex(int m, int a, int b) { return m + a * m - a * (a - 1) / 2 + (b - a); }
// The rows from first on whose accumulators fit in the registers beside the columns.
constexpr int rowsEnd(int m, int first) {
  int end = first, held = 0;
  while (end < m && (end == first || held + 1 + m - end <= 18)) held += 1 + m - end++;
  return end;
}

// The block's gradient and normal sums of rows First on into their lane accumulators; with m
// known, the rows' accumulators stay in registers, the next rows in a pass of their own.
template <int M, int First = 0>
__attribute__((always_inline)) inline void blockSums(const double* col, const double* w, const double* r, double* acc) {
  constexpr int kEnd = rowsEnd(M, First);
  constexpr int kBegin = pairIndex(M, First, First);
  constexpr int kPairs = pairIndex(M, kEnd - 1, M - 1) + 1 - kBegin;
  Vec8 g[kEnd - First], h[kPairs];
  for (int a = First; a < kEnd; ++a) g[a - First] = load8(acc + a * kLanes8);
  for (int k = 0; k < kPairs; ++k) h[k] = load8(acc + (kBegin + k) * kLanes8);
  for (size_t i = 0; i < kPassBlock; i += kLanes8) {
    Vec8 c[M];
    for (int a = First; a < M; ++a) c[a] = load8(col + a * kPassBlock + i);
    const Vec8 wi = load8(w + i), ri = load8(r + i);
    int k = 0;
    for (int a = First; a < kEnd; ++a) {
      g[a - First] += ri * c[a];
      const Vec8 wa = wi * c[a];
      for (int b = a; b < M; ++b) h[k++] += wa * c[b];
    }
  }
  for (int a = First; a < kEnd; ++a) store8(acc + a * kLanes8, g[a - First]);
  for (int k = 0; k < kPairs; ++k) store8(acc + (kBegin + k) * kLanes8, h[k]);
  if constexpr (kEnd < M) blockSums<M, kEnd>(col, w, r, acc);
}

__attribute__((always_inline)) inline void blockSums(int m, const double* col, const double* w, const double* r,
                                                     double* acc) {
  for (size_t i = 0; i < kPassBlock; i += kLanes8) {
    const Vec8 wi = load8(w + i), ri = load8(r + i);
    int k = m;
    for (int a = 0; a < m; ++a) {
      const Vec8 ca = load8(col + a * kPassBlock + i);
      store8(acc + a * kLanes8, load8(acc + a * kLanes8) + ri * ca);
      const Vec8 wa = wi * ca;
      for (int b = a; b < m; ++b, ++k) store8(acc + k * kLanes8, load8(acc + k * kLanes8) + wa * load8(col + b * kPassBlock + i));
    }
  }
}

// The block's columns over their starts (zeros where a column has none): a column's whole
// block in registers, each term's coefficient applied to all its lanes at once.
__attribute__((always_inline)) inline void buildColumns(const double* term, const double* scale, const PassColumn* columns,
                                                        const ColumnTerm* terms, size_t m, double* col) {
  constexpr size_t kVectors = kPassBlock / kLanes8;
  for (size_t c = 0; c < m; ++c) {
    double* out = col + c * kPassBlock;
    const PassColumn& pc = columns[c];
    Vec8 v[kVectors];
    for (size_t k = 0; k < kVectors; ++k) v[k] = pc.start != nullptr ? load8(out + k * kLanes8) : Vec8{};
    const ColumnTerm* last = terms + pc.first + pc.count;
    for (const ColumnTerm* e = terms + pc.first; e != last; ++e) {
      const double* t = term + static_cast<size_t>(e->row) * kPassBlock;
      const double s = e->coef * scale[e->row];
      for (size_t k = 0; k < kVectors; ++k) v[k] -= s * load8(t + k * kLanes8);
    }
    for (size_t k = 0; k < kVectors; ++k) store8(out + k * kLanes8, v[k]);
  }
}

// The Lorentzian's terms over one block without their constant factors, which lineScales
// gives (a line's share of the work done once, not at every channel); zeros past len.
__attribute__((always_inline)) inline void lineTerms(const double* x, size_t len, const PassLine& l, double* t) {
  const double g = 0.5 * l.width, gg = g * g;
  double* t0 = t;
  double* t1 = t + kPassBlock;
  double* t2 = t + 2 * kPassBlock;
  if (l.slopes) {
    for (size_t i = 0; i < len; ++i) {
      const double u = x[i] - l.position;
      const double uu = u * u;
      const double r = 1.0 / (uu + gg);
      const double rr = r * r;
      t0[i] = r;
      t1[i] = u * rr;
      t2[i] = (uu - gg) * rr;
    }
  } else {
    for (size_t i = 0; i < len; ++i) {
      const double u = x[i] - l.position;
      t0[i] = 1.0 / (u * u + gg);
    }
  }
  for (size_t k = 0; k < 3; ++k)
    for (size_t i = len; i < kPassBlock; ++i) t[k * kPassBlock + i] = 0.0;
}

// What each of a line's three terms is multiplied by: g / pi for the value, 2 g / pi for its
// slope by position and 1 / (2 pi) for its slope by width (g the half width).
inline void lineScales(const PassLine& l, double* scale) {
  const double g = 0.5 * l.width;
  scale[kProfileValue] = g * (1.0 / kPi);
  scale[kProfileByPosition] = 2.0 * g * (1.0 / kPi);
  scale[kProfileByWidth] = 0.5 / kPi;
}

}  // namespace

size_t passScratchSize(int lineCount, int columnCount) {
  const size_t m = static_cast<size_t>(columnCount);
  return (3 * static_cast<size_t>(lineCount) + m + 2) * kPassBlock + (m + m * (m + 1) / 2) * kLanes8 +
         3 * static_cast<size_t>(lineCount);
}

// Per block: the lines' terms, the model, then each column from its start and terms with the
// channels' lanes in registers, and its share of the sums. A column's terms come in the
// order the lines subtract them, so it holds the values the line-by-line pass gives it.
QFV_HOT void lorentzianNormalSums(const double* velocity, const double* weights, const double* counts, size_t n,
                                  const PassLine* lines, int lineCount, const PassColumn* columns,
                                  const ColumnTerm* terms, int columnCount, double* y, double* gradient, double* normal,
                                  double* scratch) {
  const size_t lineTotal = static_cast<size_t>(lineCount), m = static_cast<size_t>(columnCount);
  double* term = scratch;
  double* col = term + 3 * lineTotal * kPassBlock;
  double* w = col + m * kPassBlock;
  double* r = w + kPassBlock;
  double* acc = r + kPassBlock;
  const size_t accumulators = m + m * (m + 1) / 2;
  std::fill(acc, acc + accumulators * kLanes8, 0.0);
  double* scale = acc + accumulators * kLanes8;  // by term row
  for (size_t l = 0; l < lineTotal; ++l) lineScales(lines[l], scale + 3 * l);
  for (size_t start = 0; start < n; start += kPassBlock) {
    const size_t len = std::min(kPassBlock, n - start);
    for (size_t l = 0; l < lineTotal; ++l) lineTerms(velocity + start, len, lines[l], term + 3 * l * kPassBlock);
    // Each channel's model held in a register while every line is taken from it, in their order.
    double* yb = y + start;
    if (len == kPassBlock) {
      for (size_t i = 0; i < kPassBlock; i += kLanes8) {
        Vec8 model = load8(yb + i);
        for (size_t l = 0; l < lineTotal; ++l)
          model -= (lines[l].area * scale[3 * l + kProfileValue]) * load8(term + 3 * l * kPassBlock + i);
        store8(yb + i, model);
      }
    } else {
      for (size_t i = 0; i < len; ++i) {
        double model = yb[i];
        for (size_t l = 0; l < lineTotal; ++l) model -= (lines[l].area * scale[3 * l + kProfileValue]) * term[3 * l * kPassBlock + i];
        yb[i] = model;
      }
    }
    // The columns' starts, zeros past the channels.
    for (size_t c = 0; c < m; ++c) {
      const PassColumn& pc = columns[c];
      if (pc.start == nullptr) continue;
      double* out = col + c * kPassBlock;
      for (size_t i = 0; i < len; ++i) out[i] = pc.start[start + i];
      for (size_t i = len; i < kPassBlock; ++i) out[i] = 0.0;
    }
    for (size_t i = 0; i < len; ++i) {
      w[i] = weights[start + i];
      r[i] = w[i] * (yb[i] - counts[start + i]);
    }
    for (size_t i = len; i < kPassBlock; ++i) w[i] = r[i] = 0.0;
    buildColumns(term, scale, columns, terms, m, col);
    switch (columnCount) {
      case 1: blockSums<1>(col, w, r, acc); break;
      case 2: blockSums<2>(col, w, r, acc); break;
      case 3: blockSums<3>(col, w, r, acc); break;
      case 4: blockSums<4>(col, w, r, acc); break;
      case 5: blockSums<5>(col, w, r, acc); break;
      case 6: blockSums<6>(col, w, r, acc); break;
      case 7: blockSums<7>(col, w, r, acc); break;
      case 8: blockSums<8>(col, w, r, acc); break;
      default: blockSums(columnCount, col, w, r, acc); break;
    }
  }
  size_t k = m;
  for (size_t a = 0; a < m; ++a) {
    gradient[a] = total8(load8(acc + a * kLanes8));
    for (size_t b = a; b < m; ++b, ++k) normal[a * m + b] = normal[b * m + a] = total8(load8(acc + k * kLanes8));
  }
}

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
