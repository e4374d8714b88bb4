#pragma once
// Small dense symmetric solvers for the site-model fit (double precision, row-major n x n).
#include <vector>

namespace qfv::sites {

// Cholesky factor in place (lower triangle); false when the matrix is not positive definite.
bool choleskyFactor(std::vector<double>& a, int n);
// Solves with the factor from choleskyFactor.
void choleskySolve(const std::vector<double>& l, int n, std::vector<double>& b);
// The inverse of a symmetric positive definite matrix; false when it is not.
bool symmetricInverse(std::vector<double> a, int n, std::vector<double>& inverse);

// Non-negative least squares in normal-equation form: minimises x'Gx/2 - h'x with x >= 0
// (Lawson and Hanson's active set method), starting from the feasible x given.
void nonNegativeQuadratic(const std::vector<double>& g, const std::vector<double>& h, int n, std::vector<double>& x);

}  // namespace qfv::sites
