#include "fit/joint/block_arrow.h"

#include <algorithm>
#include <utility>

#include "fit/sites/linear_algebra.h"

namespace qfv::joint {

namespace {

// The Cholesky factor of each block, K_s = A_s^-1 B_s, and the Schur complement S, factored.
bool reduce(const BlockArrow& m, BlockArrowWork& r) {
  const int l = m.local, g = m.shared;
  r.factor.resize(static_cast<size_t>(m.blocks));
  r.k.assign(static_cast<size_t>(m.blocks) * l * g, 0.0);
  r.schur = m.c;
  r.column.resize(static_cast<size_t>(l));
  std::vector<double>& column = r.column;
  for (int s = 0; s < m.blocks; ++s) {
    std::vector<double>& f = r.factor[static_cast<size_t>(s)];
    f.assign(m.blockA(s), m.blockA(s) + static_cast<size_t>(l) * l);
    if (l > 0 && !sites::choleskyFactor(f, l)) return false;
    const double* b = m.blockB(s);
    double* k = r.k.data() + static_cast<size_t>(s) * l * g;
    for (int j = 0; j < g; ++j) {
      for (int i = 0; i < l; ++i) column[i] = b[i * g + j];
      if (l > 0) sites::choleskySolve(f, l, column);
      for (int i = 0; i < l; ++i) k[i * g + j] = column[i];
    }
    // S -= B' K, symmetric
    for (int i = 0; i < g; ++i)
      for (int j = i; j < g; ++j) {
        double sum = 0.0;
        for (int q = 0; q < l; ++q) sum += b[q * g + i] * k[q * g + j];
        r.schur[i * g + j] -= sum;
        if (j != i) r.schur[j * g + i] -= sum;
      }
  }
  return g == 0 || sites::choleskyFactor(r.schur, g);
}

}  // namespace

void BlockArrow::reset(int blockCount, int localCount, int sharedCount) {
  blocks = blockCount;
  local = localCount;
  shared = sharedCount;
  a.assign(static_cast<size_t>(blocks) * local * local, 0.0);
  b.assign(static_cast<size_t>(blocks) * local * shared, 0.0);
  c.assign(static_cast<size_t>(shared) * shared, 0.0);
}

bool solveBlockArrow(const BlockArrow& m, std::vector<double>& r) {
  BlockArrowWork work;
  return solveBlockArrow(m, r, work);
}

bool solveBlockArrow(const BlockArrow& m, std::vector<double>& r, BlockArrowWork& red) {
  if (!reduce(m, red)) return false;
  const int l = m.local, g = m.shared;
  const size_t top = static_cast<size_t>(m.blocks) * l;
  std::vector<double>& u = red.column;
  std::vector<double>& t = red.shared;
  t.assign(r.begin() + static_cast<long>(top), r.end());
  for (int s = 0; s < m.blocks; ++s) {
    u.assign(r.begin() + static_cast<long>(s) * l, r.begin() + static_cast<long>(s + 1) * l);
    if (l > 0) sites::choleskySolve(red.factor[static_cast<size_t>(s)], l, u);
    const double* b = m.blockB(s);
    for (int j = 0; j < g; ++j)
      for (int i = 0; i < l; ++i) t[j] -= b[i * g + j] * u[i];
    std::copy(u.begin(), u.end(), r.begin() + static_cast<long>(s) * l);
  }
  if (g > 0) sites::choleskySolve(red.schur, g, t);
  for (int s = 0; s < m.blocks; ++s) {
    const double* k = red.k.data() + static_cast<size_t>(s) * l * g;
    for (int i = 0; i < l; ++i) {
      double sum = 0.0;
      for (int j = 0; j < g; ++j) sum += k[i * g + j] * t[j];
      r[static_cast<size_t>(s) * l + i] -= sum;
    }
  }
  std::copy(t.begin(), t.end(), r.begin() + static_cast<long>(top));
  return true;
}

bool invertBlockArrow(const BlockArrow& m, BlockArrowInverse& inverse) {
  BlockArrowWork red;
  if (!reduce(m, red)) return false;
  const int l = m.local, g = m.shared;
  inverse.blocks = m.blocks;
  inverse.local = l;
  inverse.shared = g;
  inverse.k = red.k;
  inverse.sInverse.assign(static_cast<size_t>(g) * g, 0.0);
  std::vector<double> e(static_cast<size_t>(g));
  for (int j = 0; j < g; ++j) {
    std::fill(e.begin(), e.end(), 0.0);
    e[j] = 1.0;
    sites::choleskySolve(red.schur, g, e);
    for (int i = 0; i < g; ++i) inverse.sInverse[i * g + j] = e[i];
  }
  inverse.aInverse.assign(static_cast<size_t>(m.blocks) * l * l, 0.0);
  std::vector<double> col(static_cast<size_t>(l));
  for (int s = 0; s < m.blocks; ++s) {
    double* out = inverse.aInverse.data() + static_cast<size_t>(s) * l * l;
    for (int j = 0; j < l; ++j) {
      std::fill(col.begin(), col.end(), 0.0);
      col[j] = 1.0;
      sites::choleskySolve(red.factor[static_cast<size_t>(s)], l, col);
      for (int i = 0; i < l; ++i) out[i * l + j] = col[i];
    }
  }
  return true;
}

double BlockArrowInverse::at(int i, int j) const {
  const int top = blocks * local, g = shared, l = local;
  if (i >= top && j >= top) return sInverse[(i - top) * g + j - top];
  if (i >= top) std::swap(i, j);
  const int s = i / l, a = i % l;
  const double* ks = k.data() + static_cast<size_t>(s) * l * g;
  if (j >= top) {
    // -K_s S^-1
    double sum = 0.0;
    for (int q = 0; q < g; ++q) sum -= ks[a * g + q] * sInverse[q * g + j - top];
    return sum;
  }
  const int t = j / l, b = j % l;
  const double* kt = k.data() + static_cast<size_t>(t) * l * g;
  double sum = s == t ? aInverse[static_cast<size_t>(s) * l * l + a * l + b] : 0.0;
  for (int p = 0; p < g; ++p) {
    double row = 0.0;
    for (int q = 0; q < g; ++q) row += sInverse[p * g + q] * kt[b * g + q];
    sum += ks[a * g + p] * row;
  }
  return sum;
}

}  // namespace qfv::joint
