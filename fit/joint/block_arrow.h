#pragma once
// A symmetric positive definite matrix whose only couplings between blocks run through a few
// shared rows: the normal matrix of a joint fit, each spectrum's own values a block, the values
// of the whole series the shared rows. Solved and inverted through the Schur complement of the
// shared rows, in time linear in the number of blocks.
//     [ A_1          B_1 ]
//     [      ...     ... ]
//     [ B_1' ...     C   ]
#include <cstddef>
#include <vector>

namespace qfv::joint {

struct BlockArrow {
  int blocks = 0, local = 0, shared = 0;
  std::vector<double> a;  // each block's l x l, row-major, one after another
  std::vector<double> b;  // each block's l x g
  std::vector<double> c;  // g x g
  void reset(int blockCount, int localCount, int sharedCount);
  double* blockA(int s) { return a.data() + static_cast<std::size_t>(s) * local * local; }
  double* blockB(int s) { return b.data() + static_cast<std::size_t>(s) * local * shared; }
  const double* blockA(int s) const { return a.data() + static_cast<std::size_t>(s) * local * local; }
  const double* blockB(int s) const { return b.data() + static_cast<std::size_t>(s) * local * shared; }
  int size() const { return blocks * local + shared; }
};

// What a solve works in: each block's Cholesky factor, K_s = A_s^-1 B_s and the Schur
// complement, kept so that solves of one shape after the first allocate nothing.
struct BlockArrowWork {
  std::vector<std::vector<double>> factor;
  std::vector<double> k, schur, column, shared;
};

// Solves M x = r in place; r and x hold each block's values in order, then the shared ones.
// False when M is not positive definite.
bool solveBlockArrow(const BlockArrow& m, std::vector<double>& r);
bool solveBlockArrow(const BlockArrow& m, std::vector<double>& r, BlockArrowWork& work);

// The inverse, kept as its factors: with K_s = A_s^-1 B_s and S = C - sum B_s' K_s,
// the shared block is S^-1, block s against the shared -K_s S^-1, and block s against block t
// [s = t] A_s^-1 + K_s S^-1 K_t'.
struct BlockArrowInverse {
  int blocks = 0, local = 0, shared = 0;
  std::vector<double> sInverse, k, aInverse;
  // The entry (i, j) of the inverse, indices as in solveBlockArrow.
  double at(int i, int j) const;
};
bool invertBlockArrow(const BlockArrow& m, BlockArrowInverse& inverse);

}  // namespace qfv::joint
