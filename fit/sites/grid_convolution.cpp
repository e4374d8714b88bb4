#include "fit/sites/grid_convolution.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace qfv::sites {

namespace {

// FFTW's planner is not safe to call from several threads at once; its plans run in any, on
// any arrays of FFTW's alignment. So the plans of each length are made once for the process and
// shared: a fit would otherwise spend more on planning than on its transforms.
std::mutex& plannerLock() {
  static std::mutex m;
  return m;
}

// The plans of each length, freed when the program ends.
struct PlanCache {
  std::map<size_t, std::pair<fftw_plan, fftw_plan>> plans;
  ~PlanCache() {
    for (auto& [length, p] : plans) {
      fftw_destroy_plan(p.first);
      fftw_destroy_plan(p.second);
    }
    fftw_cleanup();
  }
};

std::pair<fftw_plan, fftw_plan> plansOf(size_t length) {
  static PlanCache cache;
  auto& plans = cache.plans;
  std::lock_guard<std::mutex> lock(plannerLock());
  auto it = plans.find(length);
  if (it != plans.end()) return it->second;
  const int n = static_cast<int>(length);
  double* real = static_cast<double*>(fftw_malloc(sizeof(double) * length));
  auto* spectrum = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (length / 2 + 1)));
  const std::pair<fftw_plan, fftw_plan> p{fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_ESTIMATE),
                                          fftw_plan_dft_c2r_1d(n, spectrum, real, FFTW_ESTIMATE)};
  fftw_free(real);
  fftw_free(spectrum);
  plans.emplace(length, p);
  return p;
}

// The least of 2^k, 3 x 2^k and 5 x 2^k at or above n: FFTW is fastest on those, and a coarse
// ladder of lengths keeps the plans few.
size_t goodLength(size_t n) {
  size_t best = 0;
  for (size_t base : {1u, 3u, 5u}) {
    size_t l = base * 64;
    while (l < n) l *= 2;
    if (best == 0 || l < best) best = l;
  }
  return best;
}

}  // namespace

GridConvolution::~GridConvolution() { release(); }

void GridConvolution::release() {
  fftw_free(real_);
  fftw_free(spectrum_);
  fftw_free(kernelSpectrum_);
  forward_ = backward_ = nullptr;
  real_ = nullptr;
  spectrum_ = kernelSpectrum_ = nullptr;
  length_ = 0;
}

void GridConvolution::plan(size_t length) {
  release();
  const size_t bins = length / 2 + 1;
  real_ = static_cast<double*>(fftw_malloc(sizeof(double) * length));
  spectrum_ = fftw_malloc(sizeof(fftw_complex) * bins);
  kernelSpectrum_ = fftw_malloc(sizeof(fftw_complex) * bins);
  const auto [forward, backward] = plansOf(length);
  forward_ = forward;
  backward_ = backward;
  length_ = length;
}

void GridConvolution::setKernel(const double* kernel, size_t m) {
  // Offsets of the m points stay below m: a circle of 2 m holds them without wrapping.
  const size_t need = 2 * m;
  if (need > length_) plan(goodLength(need));
  m_ = m;
  std::fill(real_, real_ + length_, 0.0);
  for (size_t s = 0; s < m; ++s) {
    real_[s] = kernel[s];
    if (s > 0) real_[length_ - s] = kernel[s];
  }
  fftw_execute_dft_r2c(static_cast<fftw_plan>(forward_), real_, static_cast<fftw_complex*>(spectrum_));
  const size_t bins = length_ / 2 + 1;
  const double scale = 1.0 / static_cast<double>(length_);
  auto* k = static_cast<fftw_complex*>(kernelSpectrum_);
  const auto* s = static_cast<const fftw_complex*>(spectrum_);
  for (size_t b = 0; b < bins; ++b) {
    k[b][0] = s[b][0] * scale;
    k[b][1] = s[b][1] * scale;
  }
}

void GridConvolution::apply(const double* f, double* out) {
  std::memcpy(real_, f, sizeof(double) * m_);
  std::fill(real_ + m_, real_ + length_, 0.0);
  fftw_execute_dft_r2c(static_cast<fftw_plan>(forward_), real_, static_cast<fftw_complex*>(spectrum_));
  const size_t bins = length_ / 2 + 1;
  auto* s = static_cast<fftw_complex*>(spectrum_);
  const auto* k = static_cast<const fftw_complex*>(kernelSpectrum_);
  for (size_t b = 0; b < bins; ++b) {
    const double re = s[b][0] * k[b][0] - s[b][1] * k[b][1];
    const double im = s[b][0] * k[b][1] + s[b][1] * k[b][0];
    s[b][0] = re;
    s[b][1] = im;
  }
  fftw_execute_dft_c2r(static_cast<fftw_plan>(backward_), static_cast<fftw_complex*>(spectrum_), real_);
  std::memcpy(out, real_, sizeof(double) * m_);
}

}  // namespace qfv::sites
