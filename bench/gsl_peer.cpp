#include "bench/gsl_peer.h"
#include "dialogs/working_forms.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>

#include "fit/fit_driver.h"
#include "fit/normal_equations.h"

namespace qfv::peer {
namespace {

struct Data {
  const FitModel& m;
  std::vector<double> x, c, sw;  // abscissa, counts, square root of the weight
  int n = 0;                     // free parameters
};

double entry(const std::array<float, kMaxLines * kMaxPerKind>& t, int i, int j) { return t[FitModel::at(i, j)]; }

// Residuals sqrt(w)(y - c) and, when J is not null, their derivatives.
void evaluate(const Data& d, const gsl_vector* v, gsl_vector* f, gsl_matrix* J) {
  const FitModel& m = d.m;
  int k = 0;
  const int curvatureAt = m.hasCurvature ? k++ : -1;
  const int slopeAt = m.hasSlope ? k++ : -1;
  const int baseAt = m.hasBaseLine ? k++ : -1;
  const int a0 = k, p0 = a0 + m.ampParamCount, w0 = p0 + m.posParamCount;
  const double curvature = m.curvatureConst + (curvatureAt >= 0 ? gsl_vector_get(v, curvatureAt) * m.curvatureCoef : 0.0);
  const double slope = m.slopeConst + (slopeAt >= 0 ? gsl_vector_get(v, slopeAt) * m.slopeCoef : 0.0);
  const double base = m.baseLineConst + (baseAt >= 0 ? gsl_vector_get(v, baseAt) * m.baseLineCoef : 0.0);
  double amp[kMaxLines], pos[kMaxLines], wid[kMaxLines];
  for (int i = 1; i <= m.lineCount; ++i) {
    double a = m.amplitudeConst[i - 1], p = m.positionConst[i - 1], w = m.widthConst[i - 1];
    for (int j = 1; j <= m.ampParamCount; ++j) a += entry(m.amplitudeMatrix, i, j) * gsl_vector_get(v, a0 + j - 1);
    for (int j = 1; j <= m.posParamCount; ++j) p += entry(m.positionMatrix, i, j) * gsl_vector_get(v, p0 + j - 1);
    for (int j = 1; j <= m.widthParamCount; ++j) w += entry(m.widthMatrix, i, j) * gsl_vector_get(v, w0 + j - 1);
    amp[i - 1] = a;
    pos[i - 1] = p;
    wid[i - 1] = w;
  }
  double dA[kMaxLines], dP[kMaxLines], dW[kMaxLines];
  for (size_t r = 0; r < d.x.size(); ++r) {
    const double x = d.x[r];
    double y = curvature * x * x + slope * x + base;
    for (int i = 0; i < m.lineCount; ++i) {
      const double t = (x - pos[i]) / wid[i];
      const double g = -1.0 / (1.0 + 4.0 * t * t);
      y += amp[i] * g;
      dA[i] = g;
      dP[i] = -8.0 * amp[i] * g * g * t / wid[i];
      dW[i] = t * dP[i];
    }
    if (f != nullptr) gsl_vector_set(f, r, d.sw[r] * (y - d.c[r]));
    if (J == nullptr) continue;
    if (curvatureAt >= 0) gsl_matrix_set(J, r, curvatureAt, d.sw[r] * m.curvatureCoef * x * x);
    if (slopeAt >= 0) gsl_matrix_set(J, r, slopeAt, d.sw[r] * m.slopeCoef * x);
    if (baseAt >= 0) gsl_matrix_set(J, r, baseAt, d.sw[r] * m.baseLineCoef);
    for (int j = 1; j <= m.ampParamCount; ++j) {
      double s = 0.0;
      for (int i = 1; i <= m.lineCount; ++i) s += entry(m.amplitudeMatrix, i, j) * dA[i - 1];
      gsl_matrix_set(J, r, a0 + j - 1, d.sw[r] * s);
    }
    for (int j = 1; j <= m.posParamCount; ++j) {
      double s = 0.0;
      for (int i = 1; i <= m.lineCount; ++i) s += entry(m.positionMatrix, i, j) * dP[i - 1];
      gsl_matrix_set(J, r, p0 + j - 1, d.sw[r] * s);
    }
    for (int j = 1; j <= m.widthParamCount; ++j) {
      double s = 0.0;
      for (int i = 1; i <= m.lineCount; ++i) s += entry(m.widthMatrix, i, j) * dW[i - 1];
      gsl_matrix_set(J, r, w0 + j - 1, d.sw[r] * s);
    }
  }
}

int residuals(const gsl_vector* v, void* data, gsl_vector* f) {
  evaluate(*static_cast<const Data*>(data), v, f, nullptr);
  return GSL_SUCCESS;
}

int jacobian(const gsl_vector* v, void* data, gsl_matrix* J) {
  evaluate(*static_cast<const Data*>(data), v, nullptr, J);
  return GSL_SUCCESS;
}

}  // namespace

namespace {

struct Problem {
  Data d;
  gsl_multifit_nlinear_fdf fdf{};
};

void setUp(const FitModel& model, const SpectrumData& spectrum, Problem& p) {
  Data& d = p.d;
  d.n = model.hasCurvature + model.hasSlope + model.hasBaseLine + model.ampParamCount + model.posParamCount +
        model.widthParamCount;
  for (int ch = spectrum.fitFirst; ch <= spectrum.fitLast; ++ch) {
    const double c = spectrum.counts[ch - 1];
    if (!(c > 1.0E-9)) continue;  // the product gives such channels no weight
    d.x.push_back(ch);
    d.c.push_back(c);
    d.sw.push_back(1.0 / std::sqrt(c));
  }
  p.fdf.f = residuals;
  p.fdf.df = jacobian;
  p.fdf.n = d.x.size();
  p.fdf.p = static_cast<size_t>(d.n);
  p.fdf.params = &d;
}

}  // namespace

GslOutcome gslFit(const FitModel& model, const SpectrumData& spectrum, const float* start) {
  Problem problem{Data{model, {}, {}, {}, 0}, {}};
  setUp(model, spectrum, problem);
  Data& d = problem.d;
  gsl_multifit_nlinear_fdf& fdf = problem.fdf;
  gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
  params.trs = gsl_multifit_nlinear_trs_lm;
  gsl_multifit_nlinear_workspace* work =
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, fdf.n, fdf.p);
  gsl_vector* v = gsl_vector_alloc(fdf.p);
  for (int k = 0; k < d.n; ++k) gsl_vector_set(v, k, start[k]);
  gsl_multifit_nlinear_init(v, &fdf, work);
  int info = 0;
  const int status = gsl_multifit_nlinear_driver(200, 1.0E-8, 1.0E-8, 1.0E-8, nullptr, nullptr, &info, work);
  GslOutcome out;
  out.converged = status == GSL_SUCCESS;
  out.iterations = static_cast<int>(gsl_multifit_nlinear_niter(work));
  double chi = 0.0;
  gsl_blas_ddot(gsl_multifit_nlinear_residual(work), gsl_multifit_nlinear_residual(work), &chi);
  out.chiSquare = chi;
  const gsl_vector* solution = gsl_multifit_nlinear_position(work);
  for (int k = 0; k < d.n; ++k) out.values.push_back(gsl_vector_get(solution, k));
  gsl_vector_free(v);
  gsl_multifit_nlinear_free(work);
  return out;
}

GslOutcome gslFitWithProductTest(const FitModel& model, const SpectrumData& spectrum, const float* start) {
  Problem problem{Data{model, {}, {}, {}, 0}, {}};
  setUp(model, spectrum, problem);
  const Data& d = problem.d;
  gsl_multifit_nlinear_fdf& fdf = problem.fdf;
  gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
  params.trs = gsl_multifit_nlinear_trs_lm;
  gsl_multifit_nlinear_workspace* work = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, fdf.n, fdf.p);
  gsl_vector* v = gsl_vector_alloc(fdf.p);
  gsl_matrix* covariance = gsl_matrix_alloc(fdf.p, fdf.p);
  for (int k = 0; k < d.n; ++k) gsl_vector_set(v, k, start[k]);
  gsl_multifit_nlinear_init(v, &fdf, work);
  const double freedom = static_cast<double>(fdf.n) - static_cast<double>(fdf.p);
  auto chiSquare = [&] {
    double chi = 0.0;
    gsl_blas_ddot(gsl_multifit_nlinear_residual(work), gsl_multifit_nlinear_residual(work), &chi);
    return chi;
  };
  std::vector<double> before(fdf.p);
  double chi = chiSquare();
  GslOutcome out;
  FitResult limits;
  limits.freeCount = d.n;
  for (int iteration = 0; iteration < 200 && !out.converged; ++iteration) {
    const gsl_vector* x = gsl_multifit_nlinear_position(work);
    for (size_t k = 0; k < fdf.p; ++k) before[k] = gsl_vector_get(x, k);
    if (gsl_multifit_nlinear_iterate(work) != GSL_SUCCESS) break;
    out.iterations = iteration + 1;
    const double previous = chi;
    chi = chiSquare();
    // The product's normal matrix is twice J'WJ: its inverse's diagonal is half the variance.
    gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(work), 0.0, covariance);
    for (size_t k = 0; k < fdf.p; ++k) limits.paramValues[k] = static_cast<float>(gsl_vector_get(x, k));
    computeStepLimits(model, limits);
    const double s2 = std::max(1.0, chi / freedom);
    double relative = 0.0, sigma = 0.0;
    for (size_t k = 0; k < fdf.p; ++k) {
      const double step = std::fabs(gsl_vector_get(x, k) - before[k]);
      relative = std::max(relative, step / (limits.stepLimits[k] + std::fabs(gsl_vector_get(x, k))));
      sigma = std::max(sigma, step / std::sqrt(0.5 * gsl_matrix_get(covariance, k, k)) / std::sqrt(s2));
    }
    out.converged = fitConverged(static_cast<float>(relative), static_cast<float>((previous - chi) / freedom),
                                 static_cast<float>(sigma));
  }
  out.chiSquare = chi;
  const gsl_vector* solution = gsl_multifit_nlinear_position(work);
  for (int k = 0; k < d.n; ++k) out.values.push_back(gsl_vector_get(solution, k));
  gsl_matrix_free(covariance);
  gsl_vector_free(v);
  gsl_multifit_nlinear_free(work);
  return out;
}

}  // namespace qfv::peer
