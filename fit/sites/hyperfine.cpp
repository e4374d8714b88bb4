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
    if (off <= 1.0E-30 * scale || off == 0.0) return;
    for (int p = 0; p < N - 1; ++p)
      for (int q = p + 1; q < N; ++q) {
        const double g = std::abs(h[p][q]);
        if (g == 0.0) continue;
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

// Eigenvalues ascending, with their vectors.
template <int N>
void sortedEigen(Matrix<N> h, std::array<double, N>& energy, Matrix<N>& vec) {
  Matrix<N> v;
  diagonalise<N>(h, v);
  std::array<int, N> order;
  for (int i = 0; i < N; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return h[a][a].real() < h[b][b].real(); });
  for (int k = 0; k < N; ++k) {
    energy[k] = h[order[k]][order[k]].real();
    for (int i = 0; i < N; ++i) vec[i][k] = v[i][order[k]];
  }
}

// Spin matrices of spin (N - 1) / 2 in the basis m = I, I - 1, ..., -I.
template <int N>
void spinMatrices(Matrix<N>& x, Matrix<N>& y, Matrix<N>& z) {
  const double spin = 0.5 * (N - 1);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) x[i][j] = y[i][j] = z[i][j] = 0.0;
  for (int i = 0; i < N; ++i) {
    const double m = spin - i;
    z[i][i] = m;
    if (i > 0) {
      // <m + 1| I+ |m>
      const double up = std::sqrt(spin * (spin + 1.0) - m * (m + 1.0));
      x[i - 1][i] += 0.5 * up;
      x[i][i - 1] += 0.5 * up;
      y[i - 1][i] += Complex(0.0, -0.5 * up);
      y[i][i - 1] += Complex(0.0, 0.5 * up);
    }
  }
}

}  // namespace

std::array<HyperfineLine, 8> hyperfineLines(const HyperfineValues& in) {
  const double theta = in.thetaDegrees * kPi / 180.0, phi = in.phiDegrees * kPi / 180.0;
  const double n[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
  Matrix<4> ex, ey, ez;
  spinMatrices<4>(ex, ey, ez);
  Matrix<2> gx, gy, gz;
  spinMatrices<2>(gx, gy, gz);
  // e Q Vzz / 2 from the splitting; H_Q = (e Q Vzz / 2) / 6 (3 Iz^2 - 15/4 + eta (Ix^2 - Iy^2)).
  const double q = in.splittingMmPerS / std::sqrt(1.0 + in.eta * in.eta / 3.0);
  Matrix<4> he{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      Complex zz = 0.0, xx = 0.0, yy = 0.0;
      for (int k = 0; k < 4; ++k) {
        zz += ez[i][k] * ez[k][j];
        xx += ex[i][k] * ex[k][j];
        yy += ey[i][k] * ey[k][j];
      }
      const Complex quad = q / 6.0 * (3.0 * zz - (i == j ? 3.75 : 0.0) + in.eta * (xx - yy));
      const Complex mag = -kExcitedMmPerSPerTesla * in.fieldTesla * (n[0] * ex[i][j] + n[1] * ey[i][j] + n[2] * ez[i][j]);
      he[i][j] = quad + mag;
    }
  Matrix<2> hg{};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      hg[i][j] = -kGroundMmPerSPerTesla * in.fieldTesla * (n[0] * gx[i][j] + n[1] * gy[i][j] + n[2] * gz[i][j]);
  std::array<double, 4> ee;
  std::array<double, 2> eg;
  Matrix<4> ve;
  Matrix<2> vg;
  sortedEigen<4>(he, ee, ve);
  sortedEigen<2>(hg, eg, vg);

  // <3/2 me | T_q | 1/2 mg>: the Clebsch-Gordan coefficients <1/2 mg; 1 q | 3/2 me>, excited basis
  // me = 3/2 .. -3/2 (rows), ground mg = 1/2, -1/2 (columns), for q = -1, 0, +1.
  const double r13 = std::sqrt(1.0 / 3.0), r23 = std::sqrt(2.0 / 3.0);
  const double t[3][4][2] = {
      {{0, 0}, {0, 0}, {r13, 0}, {0, 1}},    // q = -1
      {{0, 0}, {r23, 0}, {0, r23}, {0, 0}},  // q = 0
      {{1, 0}, {0, r13}, {0, 0}, {0, 0}},    // q = +1
  };
  const double gt = in.gammaThetaDegrees * kPi / 180.0, gp = in.gammaPhiDegrees * kPi / 180.0;
  const double k[3] = {std::sin(gt) * std::cos(gp), std::sin(gt) * std::sin(gp), std::cos(gt)};
  std::array<HyperfineLine, 8> lines;
  double total = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 2; ++b) {
      Complex sph[3];
      for (int qi = 0; qi < 3; ++qi) {
        Complex s = 0.0;
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 2; ++j)
            if (t[qi][i][j] != 0.0) s += std::conj(ve[i][a]) * t[qi][i][j] * vg[j][b];
        sph[qi] = s;
      }
      // Cartesian components: T_x = (T_-1 - T_+1) / sqrt 2, T_y = i (T_-1 + T_+1) / sqrt 2, T_z = T_0.
      const double r2 = 1.0 / std::sqrt(2.0);
      const Complex c[3] = {(sph[0] - sph[2]) * r2, Complex(0.0, 1.0) * (sph[0] + sph[2]) * r2, sph[1]};
      double strength = std::norm(c[0]) + std::norm(c[1]) + std::norm(c[2]);
      // Unpolarised radiation along k sees the components across k only; a powder averages them.
      if (in.crystal) strength -= std::norm(k[0] * c[0] + k[1] * c[1] + k[2] * c[2]);
      HyperfineLine& l = lines[static_cast<size_t>(a * 2 + b)];
      l.positionMmPerS = ee[static_cast<size_t>(a)] - eg[static_cast<size_t>(b)];
      l.strength = std::max(0.0, strength);
      total += l.strength;
    }
  for (HyperfineLine& l : lines) l.strength = total > 0.0 ? l.strength / total : 0.125;
  return lines;
}

}  // namespace qfv::sites
