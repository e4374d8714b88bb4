#pragma once
// A convolution with a symmetric kernel on a grid of equal steps, through FFTW's real transforms:
// out[c] = sum over j of f[j] kernel[|c - j|], for every grid point c, in O(m log m).
#include <cstddef>

namespace qfv::sites {

class GridConvolution {
 public:
  GridConvolution() = default;
  GridConvolution(const GridConvolution&) = delete;
  GridConvolution& operator=(const GridConvolution&) = delete;
  ~GridConvolution();

  // The kernel at offsets 0 .. m - 1 of an m-point grid; transforms are planned anew only when
  // the grid outgrows them.
  void setKernel(const double* kernel, size_t m);
  // out[c] for c = 0 .. m - 1; f and out may not overlap.
  void apply(const double* f, double* out);

 private:
  void plan(size_t length);
  void release();

  size_t m_ = 0, length_ = 0;
  double* real_ = nullptr;
  void* spectrum_ = nullptr;        // fftw_complex[length / 2 + 1]
  void* kernelSpectrum_ = nullptr;  // the kernel's transform, scaled by 1 / length
  void* forward_ = nullptr;  // fftw_plan, shared by every convolution of its length
  void* backward_ = nullptr;
};

}  // namespace qfv::sites
