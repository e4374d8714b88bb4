#pragma once
// The site fit's channel loops: the Lorentzian lines with their derivative columns in one pass
// over blocks of channels, and the weighted sums of the normal equations, each built for the
// processor it runs on.
#include <cstddef>

namespace qfv::sites {

// What a line subtracts from one derivative column: coef times its profile, or the profile's
// slope by position or by width.
enum LineTerm { kProfileValue = 0, kProfileByPosition = 1, kProfileByWidth = 2 };
struct ColumnUpdate {
  double* column;
  double coef;
  int term;
};

// model -= area x the unit-area Lorentzian, and every update's column -= coef x its term, over
// n channels. slopes false: the updates take the value only, which is then computed alone.
void subtractLorentzian(const double* velocity, size_t n, double position, double width, double area, double* model,
                        const ColumnUpdate* updates, int count, bool slopes);

// Sum of a[i] b[i].
double dotProduct(const double* a, const double* b, size_t n);
// Sum of w[i] (model[i] - counts[i])^2.
double weightedSquares(const double* w, const double* model, const double* counts, size_t n);
// The upper triangle and its mirror of the m x m matrix of sums w[i] a[i] b[i] over the given
// columns, at h[a m + b]; scratch holds n values.
void weightedGram(const double* w, const double* const* columns, int m, size_t n, double* h, double* scratch);

// The one-pass sums of a model of Lorentzian lines alone: each line into the model, each
// derivative column built from the lines' terms a block of channels at a time, and at once
// the gradient and normal sums over them, without storing a column.
constexpr size_t kPassBlock = 64;
struct PassLine {
  double position, width, area;
  bool slopes;  // false: the value alone, as subtractLorentzian computes it then
};
// Column -= coef x a line's term: row 3 x line + term (a LineTerm).
struct ColumnTerm {
  int row;
  double coef;
};
struct PassColumn {
  const double* start;  // the column's values before the lines (n of them), or null for zeros
  int first, count;     // its terms, in the order the lines subtract them
};
// y: in, the background; out, the model. Then gradient[c] = sum w (y - counts) column c and
// normal[a m + b] = sum w column a column b, both triangles. scratch holds
// passScratchSize(lineCount, columnCount) values.
size_t passScratchSize(int lineCount, int columnCount);
void lorentzianNormalSums(const double* velocity, const double* weights, const double* counts, size_t n,
                          const PassLine* lines, int lineCount, const PassColumn* columns, const ColumnTerm* terms,
                          int columnCount, double* y, double* gradient, double* normal, double* scratch);

}  // namespace qfv::sites
