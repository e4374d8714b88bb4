#include "fit/sites/hyperfine.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace qfv::sites {

// The moments' ratio fixed by the alpha-iron standard at 33 T: lines 1-6 10.657 mm/s apart and
// lines 2-5 6.167 mm/s; the excited moment is negative.
const double kGroundMmPerSPerTesla = (6.167 - (10.657 - 6.167) / 2.0) / 33.0;
const double kExcitedMmPerSPerTesla = -((10.657 - 6.167) / 2.0) / 33.0;

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

template <int N>
using Matrix = std::array<std::array<Complex, N>, N>;

// Cyclic Jacobi rotations of a Hermitian matrix: a phase makes each pivot real, a real rotation
// removes it. h ends diagonal (the eigenvalues), v holds the eigenvectors as columns.
template <int N>
void diagonalise(Matrix<N>& h, Matrix<N>& v) {
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0, scale = 0.0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) (i == j ? scale : off) += std::norm(h[i][j]);
    // Off-diagonal parts of 1E-12 of the matrix leave the eigenvalues within 1E-24 of it and
    // the vectors within 1E-12.
    if (off <= 1.0E-24 * scale || off == 0.0) return;
    for (int p = 0; p < N - 1; ++p)
      for (int q = p + 1; q < N; ++q) {
        const double g = std::abs(h[p][q]);
        if (g * g <= 1.0E-32 * scale) continue;
        const Complex phase = h[p][q] / g;  // column q times conj(phase) makes h[p][q] real
        for (int k = 0; k < N; ++k) {
          h[k][q] *= std::conj(phase);
          v[k][q] *= std::conj(phase);
        }
        for (int k = 0; k < N; ++k) h[q][k] *= phase;
        const double theta = (h[q][q].real() - h[p][p].real()) / (2.0 * g);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < N; ++k) {
          const Complex a = h[k][p], b = h[k][q];
          h[k][p] = c * a - s * b;
          h[k][q] = s * a + c * b;
          const Complex va = v[k][p], vb = v[k][q];
          v[k][p] = c * va - s * vb;
          v[k][q] = s * va + c * vb;
        }
        for (int k = 0; k < N; ++k) {
          const Complex a = h[p][k], b = h[q][k];
          h[p][k] = c * a - s * b;
          h[q][k] = s * a + c * b;
        }
        h[p][q] = h[q][p] = 0.0;
      }
  }
}

// The same rotations for a real symmetric matrix (a field in the gradient's x-z plane), at a
// quarter of the cost of complex arithmetic.
template <int N>
void diagonaliseReal(Matrix<N>& hc, Matrix<N>& vc) {
  double h[N][N], v[N][N];
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) h[i][j] = hc[i][j].real(), v[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0, scale = 0.0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) (i == j ? scale : off) += h[i][j] * h[i][j];
    if (off <= 1.0E-24 * scale || off == 0.0) break;
    for (int p = 0; p < N - 1; ++p)
      for (int q = p + 1; q < N; ++q) {
        const double g = h[p][q];
        if (g * g <= 1.0E-32 * scale) continue;
        const double theta = (h[q][q] - h[p][p]) / (2.0 * g);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < N; ++k) {
          const double a = h[k][p], b = h[k][q];
          h[k][p] = c * a - s * b;
          h[k][q] = s * a + c * b;
          const double va = v[k][p], vb = v[k][q];
          v[k][p] = c * va - s * vb;
          v[k][q] = s * va + c * vb;
        }
        for (int k = 0; k < N; ++k) {
          const double a = h[p][k], b = h[q][k];
          h[p][k] = c * a - s * b;
          h[q][k] = s * a + c * b;
        }
        h[p][q] = h[q][p] = 0.0;
      }
  }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) hc[i][j] = h[i][j], vc[i][j] = v[i][j];
}

// Eigenvalues ascending, with their vectors.
template <int N>
void sortedEigen(Matrix<N> h, std::array<double, N>& energy, Matrix<N>& vec, bool real) {
  Matrix<N> v;
  if (real) diagonaliseReal<N>(h, v);
  else diagonalise<N>(h, v);
  std::array<int, N> order;
  for (int i = 0; i < N; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return h[a][a].real() < h[b][b].real(); });
  for (int k = 0; k < N; ++k) {
    energy[k] = h[order[k]][order[k]].real();
    for (int i = 0; i < N; ++i) vec[i][k] = v[i][order[k]];
  }
}

template <int N>
Matrix<N> product(const Matrix<N>& a, const Matrix<N>& b) {
  Matrix<N> c{};
  for (int i = 0; i < N; ++i)
    for (int k = 0; k < N; ++k)
      for (int j = 0; j < N; ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// Spin matrices of spin (N - 1) / 2 in the basis m = I, I - 1, ..., -I.
template <int N>
std::array<Matrix<N>, 3> spinMatrices() {
  std::array<Matrix<N>, 3> s{};
  const double spin = 0.5 * (N - 1);
  for (int i = 0; i < N; ++i) {
    const double m = spin - i;
    s[2][i][i] = m;
    if (i > 0) {
      // <m + 1| I+ |m>
      const double up = std::sqrt(spin * (spin + 1.0) - m * (m + 1.0));
      s[0][i - 1][i] += 0.5 * up;
      s[0][i][i - 1] += 0.5 * up;
      s[1][i - 1][i] += Complex(0.0, -0.5 * up);
      s[1][i][i - 1] += Complex(0.0, 0.5 * up);
    }
  }
  return s;
}

struct Operators {
  std::array<Matrix<4>, 3> excited;
  std::array<Matrix<2>, 3> ground;
  Matrix<4> axial;   // (3 Iz^2 - 15/4) / 6
  Matrix<4> rhombic; // (Ix^2 - Iy^2) / 6
  Operators() : excited(spinMatrices<4>()), ground(spinMatrices<2>()) {
    const Matrix<4> zz = product<4>(excited[2], excited[2]), xx = product<4>(excited[0], excited[0]),
                    yy = product<4>(excited[1], excited[1]);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        axial[i][j] = (3.0 * zz[i][j] - (i == j ? 3.75 : 0.0)) / 6.0;
        rhombic[i][j] = (xx[i][j] - yy[i][j]) / 6.0;
      }
  }
};

const Operators& operators() {
  static const Operators o;
  return o;
}

template <int N>
Matrix<N> along(const std::array<Matrix<N>, 3>& s, const double* n, double scale) {
  Matrix<N> m;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) m[i][j] = scale * (n[0] * s[0][i][j] + n[1] * s[1][i][j] + n[2] * s[2][i][j]);
  return m;
}

// The eigenvectors' first-order change for a change dh of the matrix: the energies' change on
// the diagonal of v' dh v, the vectors' from its other elements over the energy gaps (a
// degenerate pair mixes only within itself, which leaves the lines they share unchanged).
template <int N>
void firstOrder(const Matrix<N>& dh, const std::array<double, N>& e, const Matrix<N>& v, std::array<double, N>& de,
                Matrix<N>& dv) {
  Matrix<N> w{};  // v' dh v
  for (int a = 0; a < N; ++a)
    for (int b = 0; b < N; ++b) {
      Complex s = 0.0;
      for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) s += std::conj(v[i][a]) * dh[i][j] * v[j][b];
      w[a][b] = s;
    }
  double scale = 0.0;
  for (int a = 0; a < N; ++a) scale = std::max(scale, std::fabs(e[a]));
  for (int a = 0; a < N; ++a) {
    de[a] = w[a][a].real();
    for (int i = 0; i < N; ++i) dv[i][a] = 0.0;
    for (int b = 0; b < N; ++b) {
      const double gap = e[a] - e[b];
      if (b == a || std::fabs(gap) <= 1.0E-12 * std::max(scale, 1.0)) continue;
      const Complex f = w[b][a] / gap;
      for (int i = 0; i < N; ++i) dv[i][a] += v[i][b] * f;
    }
  }
}

// <3/2 me | T_q | 1/2 mg>: the Clebsch-Gordan coefficients <1/2 mg; 1 q | 3/2 me>, excited basis
// me = 3/2 .. -3/2 (rows), ground mg = 1/2, -1/2 (columns), for q = -1, 0, +1; as Cartesian
// components T_x = (T_-1 - T_+1) / sqrt 2, T_y = i (T_-1 + T_+1) / sqrt 2, T_z = T_0.
struct Transition {
  std::array<std::array<std::array<Complex, 2>, 4>, 3> cartesian{};
  Transition() {
    const double r13 = std::sqrt(1.0 / 3.0), r23 = std::sqrt(2.0 / 3.0), r2 = 1.0 / std::sqrt(2.0);
    const double t[3][4][2] = {
        {{0, 0}, {0, 0}, {r13, 0}, {0, 1}},    // q = -1
        {{0, 0}, {r23, 0}, {0, r23}, {0, 0}},  // q = 0
        {{1, 0}, {0, r13}, {0, 0}, {0, 0}},    // q = +1
    };
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 2; ++j) {
        cartesian[0][i][j] = (t[0][i][j] - t[2][i][j]) * r2;
        cartesian[1][i][j] = Complex(0.0, 1.0) * (t[0][i][j] + t[2][i][j]) * r2;
        cartesian[2][i][j] = t[1][i][j];
      }
  }
};

const Transition& transition() {
  static const Transition t;
  return t;
}

// The Cartesian amplitudes <e_a| T |g_b> for vectors ve (column a) and vg (column b).
std::array<Complex, 3> amplitude(const Matrix<4>& ve, int a, const Matrix<2>& vg, int b) {
  const Transition& t = transition();
  std::array<Complex, 3> c{};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4; ++i) {
      const Complex left = std::conj(ve[i][a]);
      for (int j = 0; j < 2; ++j)
        if (t.cartesian[k][i][j] != 0.0) c[k] += left * t.cartesian[k][i][j] * vg[j][b];
    }
  return c;
}

Complex project(const double* k, const std::array<Complex, 3>& c) { return k[0] * c[0] + k[1] * c[1] + k[2] * c[2]; }

}  // namespace

std::array<HyperfineLine, 8> hyperfineLines(const HyperfineValues& in, HyperfineSlopes* slopes,
                                            const std::array<bool, kHfVariables>& wanted) {
  const Operators& op = operators();
  const double theta = in.thetaDegrees * kDegree, phi = in.phiDegrees * kDegree;
  const double n[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
  // e Q Vzz / 2 from the splitting; H_Q = (e Q Vzz / 2) / 6 (3 Iz^2 - 15/4 + eta (Ix^2 - Iy^2)).
  const double root = std::sqrt(1.0 + in.eta * in.eta / 3.0);
  const double q = in.splittingMmPerS / root;
  Matrix<4> he = along<4>(op.excited, n, -kExcitedMmPerSPerTesla * in.fieldTesla);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) he[i][j] += q * (op.axial[i][j] + in.eta * op.rhombic[i][j]);
  const Matrix<2> hg = along<2>(op.ground, n, -kGroundMmPerSPerTesla * in.fieldTesla);
  std::array<double, 4> ee;
  std::array<double, 2> eg;
  Matrix<4> ve;
  Matrix<2> vg;
  // Without a field component along y both matrices are real.
  const bool real = n[1] == 0.0;
  sortedEigen<4>(he, ee, ve, real);
  sortedEigen<2>(hg, eg, vg, real);

  const double gt = in.gammaThetaDegrees * kDegree, gp = in.gammaPhiDegrees * kDegree;
  const double k[3] = {std::sin(gt) * std::cos(gp), std::sin(gt) * std::sin(gp), std::cos(gt)};
  // Unpolarised radiation along k sees the components across k only; a powder averages them.
  auto strengthOf = [&](const std::array<Complex, 3>& c) {
    double s = std::norm(c[0]) + std::norm(c[1]) + std::norm(c[2]);
    if (in.crystal) s -= std::norm(project(k, c));
    return s;
  };
  std::array<HyperfineLine, 8> lines;
  std::array<std::array<Complex, 3>, 8> amplitudes;
  double total = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 2; ++b) {
      const size_t l = static_cast<size_t>(a * 2 + b);
      amplitudes[l] = amplitude(ve, a, vg, b);
      lines[l].positionMmPerS = ee[static_cast<size_t>(a)] - eg[static_cast<size_t>(b)];
      lines[l].strength = std::max(0.0, strengthOf(amplitudes[l]));
      total += lines[l].strength;
    }
  // The total is the trace of the transition operator's square: it depends on no value.
  const double norm = total > 0.0 ? 1.0 / total : 0.0;
  for (HyperfineLine& l : lines) l.strength = total > 0.0 ? l.strength * norm : 0.125;
  if (!slopes) return lines;

  for (int var = 0; var < kHfVariables; ++var) {
    std::array<double, 8>& dPos = slopes->position[static_cast<size_t>(var)];
    std::array<double, 8>& dStr = slopes->strength[static_cast<size_t>(var)];
    dPos.fill(0.0);
    dStr.fill(0.0);
    if (!wanted[static_cast<size_t>(var)]) continue;
    if (var == kHfGammaTheta || var == kHfGammaPhi) {
      if (!in.crystal) continue;
      const double dk[3] = {var == kHfGammaTheta ? std::cos(gt) * std::cos(gp) * kDegree : -std::sin(gt) * std::sin(gp) * kDegree,
                            var == kHfGammaTheta ? std::cos(gt) * std::sin(gp) * kDegree : std::sin(gt) * std::cos(gp) * kDegree,
                            var == kHfGammaTheta ? -std::sin(gt) * kDegree : 0.0};
      for (size_t l = 0; l < 8; ++l)
        dStr[l] = -2.0 * (std::conj(project(k, amplitudes[l])) * project(dk, amplitudes[l])).real() * norm;
      continue;
    }
    Matrix<4> dhe{};
    Matrix<2> dhg{};
    if (var == kHfField) {
      dhe = along<4>(op.excited, n, -kExcitedMmPerSPerTesla);
      dhg = along<2>(op.ground, n, -kGroundMmPerSPerTesla);
    } else if (var == kHfSplitting || var == kHfEta) {
      const double dq = var == kHfSplitting ? 1.0 / root : -in.splittingMmPerS * in.eta / (3.0 * root * root * root);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          dhe[i][j] = dq * (op.axial[i][j] + in.eta * op.rhombic[i][j]) + (var == kHfEta ? q * op.rhombic[i][j] : 0.0);
    } else {
      const double dn[3] = {var == kHfTheta ? std::cos(theta) * std::cos(phi) * kDegree : -std::sin(theta) * std::sin(phi) * kDegree,
                            var == kHfTheta ? std::cos(theta) * std::sin(phi) * kDegree : std::sin(theta) * std::cos(phi) * kDegree,
                            var == kHfTheta ? -std::sin(theta) * kDegree : 0.0};
      dhe = along<4>(op.excited, dn, -kExcitedMmPerSPerTesla * in.fieldTesla);
      dhg = along<2>(op.ground, dn, -kGroundMmPerSPerTesla * in.fieldTesla);
    }
    std::array<double, 4> dee;
    std::array<double, 2> deg;
    Matrix<4> dve;
    Matrix<2> dvg;
    firstOrder<4>(dhe, ee, ve, dee, dve);
    firstOrder<2>(dhg, eg, vg, deg, dvg);
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 2; ++b) {
        const size_t l = static_cast<size_t>(a * 2 + b);
        dPos[l] = dee[static_cast<size_t>(a)] - deg[static_cast<size_t>(b)];
        // <e + de| T |g + dg> to first order: the amplitude is linear in each vector.
        const std::array<Complex, 3> x = amplitude(dve, a, vg, b), y = amplitude(ve, a, dvg, b);
        const std::array<Complex, 3> dc = {x[0] + y[0], x[1] + y[1], x[2] + y[2]};
        const std::array<Complex, 3>& c = amplitudes[l];
        double ds = 2.0 * (std::conj(c[0]) * dc[0] + std::conj(c[1]) * dc[1] + std::conj(c[2]) * dc[2]).real();
        if (in.crystal) ds -= 2.0 * (std::conj(project(k, c)) * project(k, dc)).real();
        dStr[l] = ds * norm;
      }
  }
  return lines;
}

}  // namespace qfv::sites
