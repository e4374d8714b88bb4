#pragma once
// Small dense symmetric solvers for the site-model fit (double precision, row-major n x n).
#include <vector>

#include "fit/sites/stop_check.h"

namespace qfv::sites {

// The solvers ask stop (when given) once a column or step and give up when it says yes.

// Cholesky factor in place (lower triangle); false when the matrix is not positive definite.
bool choleskyFactor(std::vector<double>& a, int n, StopCheck* stop = nullptr);
// Solves with the factor from choleskyFactor.
void choleskySolve(const std::vector<double>& l, int n, std::vector<double>& b);
// The inverse of a symmetric positive definite matrix; false when it is not.
bool symmetricInverse(std::vector<double> a, int n, std::vector<double>& inverse, StopCheck* stop = nullptr);

// The inverse over the columns the matrix determines: a column whose diagonal is nothing
// against the largest, or that the columns before it explain to a relative pivot below
// tolerance (after equilibration), is left out; its rows and columns of the inverse are NaN,
// and determined[k] says which were kept. False when nothing could be inverted.
bool determinedInverse(const std::vector<double>& a, int n, double tolerance, std::vector<double>& inverse,
                       std::vector<char>& determined, StopCheck* stop = nullptr);

// Non-negative least squares in normal-equation form: minimises x'Gx/2 - h'x with x >= 0
// (Lawson and Hanson's active set method), starting from the feasible x given.
void nonNegativeQuadratic(const std::vector<double>& g, const std::vector<double>& h, int n, std::vector<double>& x,
                          StopCheck* stop = nullptr);

}  // namespace qfv::sites
