// The site fit's channel loops against plain long-double sums written here, over channel counts
// that end inside a vector, a block and a tile, and a doublet split by nothing, whose two lines
// must cancel to exact zeros in the splitting's column.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/sites/site_kernel.h"

namespace qfv::sites {
namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;

std::vector<double> velocities(size_t n) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = -3.0 + 6.1 * static_cast<double>(i) / static_cast<double>(n) + 1.0E-3 * std::sin(7.0 * i);
  return v;
}

TEST(SiteKernel, LinesAndSumsMatchPlainSumsAtEveryLength) {
  for (size_t n : {1u, 3u, 15u, 16u, 17u, 31u, 33u, 64u, 65u, 502u}) {
    SCOPED_TRACE(n);
    const std::vector<double> v = velocities(n);
    const double position = 0.37, width = 0.29, area = 1.7E4;
    for (bool slopes : {true, false}) {
      std::vector<double> model(n, 1.0E6), a(n, 0.5), b(n, -2.0), c(n, 0.0);
      // a and b take two terms each (one twice), c the value; a column out of the range stays.
      const ColumnUpdate updates[] = {{a.data(), 3.0, slopes ? kProfileByPosition : kProfileValue},
                                      {b.data(), -0.25, slopes ? kProfileByWidth : kProfileValue},
                                      {c.data(), 2.0, kProfileValue},
                                      {a.data(), 0.5, slopes ? kProfileByWidth : kProfileValue}};
      subtractLorentzian(v.data(), n, position, width, area, model.data(), updates, 4, slopes);
      for (size_t i = 0; i < n; ++i) {
        const long double u = v[i] - static_cast<long double>(position), g = width / 2.0L, d = u * u + g * g;
        const long double value = g / (kPi * d);
        const long double byPosition = 2.0L * u * g / (kPi * d * d);
        const long double byWidth = (u * u - g * g) / (2.0L * kPi * d * d);
        const long double ta = slopes ? byPosition : value, tb = slopes ? byWidth : value, ta2 = slopes ? byWidth : value;
        EXPECT_NEAR(model[i], static_cast<double>(1.0E6L - area * value), 1.0E-9);
        EXPECT_NEAR(a[i], static_cast<double>(0.5L - 3.0L * ta - 0.5L * ta2), 1.0E-12);
        EXPECT_NEAR(b[i], static_cast<double>(-2.0L + 0.25L * tb), 1.0E-12);
        EXPECT_NEAR(c[i], static_cast<double>(-2.0L * value), 1.0E-13);
      }
    }

    std::vector<double> w(n), y(n), counts(n), col[5];
    for (size_t i = 0; i < n; ++i) {
      w[i] = 1.0 / (1.0E6 + 37.0 * i);
      y[i] = 1.0E6 - 300.0 * std::cos(0.3 * i);
      counts[i] = 1.0E6 + 900.0 * std::sin(1.1 * i);
    }
    for (int k = 0; k < 5; ++k) {
      col[k].resize(n);
      for (size_t i = 0; i < n; ++i) col[k][i] = std::cos(0.01 * (k + 1) * i + k) * (k == 2 ? 1.0E4 : 1.0);
    }
    long double squares = 0.0L, dot = 0.0L;
    for (size_t i = 0; i < n; ++i) {
      const long double r = static_cast<long double>(y[i]) - counts[i];
      squares += w[i] * r * r;
      dot += static_cast<long double>(col[0][i]) * col[2][i];
    }
    EXPECT_NEAR(weightedSquares(w.data(), y.data(), counts.data(), n), static_cast<double>(squares), 1.0E-12 * static_cast<double>(squares));
    EXPECT_NEAR(dotProduct(col[0].data(), col[2].data(), n), static_cast<double>(dot), 1.0E-10 * (1.0 + std::fabs(static_cast<double>(dot))));
    // Five columns: one tile of four and one left over in the first row.
    const double* columns[5] = {col[0].data(), col[1].data(), col[2].data(), col[3].data(), col[4].data()};
    std::vector<double> h(25, -1.0), scratch(n);
    weightedGram(w.data(), columns, 5, n, h.data(), scratch.data());
    for (int p = 0; p < 5; ++p)
      for (int q = 0; q < 5; ++q) {
        long double s = 0.0L;
        for (size_t i = 0; i < n; ++i) s += static_cast<long double>(w[i]) * col[p][i] * col[q][i];
        EXPECT_NEAR(h[p * 5 + q], static_cast<double>(s), 1.0E-12 * (1.0E-6 + std::fabs(static_cast<double>(s)))) << p << " " << q;
      }
  }
}

TEST(SiteKernel, TwoLinesOfOppositeSlopesAtOnePlaceLeaveExactZeros) {
  // The two lines of a doublet split by nothing move the splitting's column by -1/2 and +1/2 of
  // the same slope: the column must come out exactly zero, so the fit sees no derivative.
  const std::vector<double> v = velocities(502);
  std::vector<double> model(v.size(), 5.0E5), split(v.size(), 0.0);
  for (double sign : {-1.0, 1.0}) {
    const double area = 0.5 * 4.0E4;
    const ColumnUpdate update{split.data(), area * sign * 0.5, kProfileByPosition};
    subtractLorentzian(v.data(), v.size(), 0.4, 0.3, area, model.data(), &update, 1, true);
  }
  for (double d : split) ASSERT_EQ(d, 0.0);
}

// One pass of lines into the model, columns and sums, against the columns built here term by
// term and summed in long double: a start column, terms of every kind (one line taking its value
// alone), blocks ending inside a vector, and column counts held in registers and not.
TEST(SiteKernel, OnePassSumsMatchColumnsBuiltAndSummedHere) {
  struct Case {
    size_t n;
    int columns;
  };
  for (const Case& c : {Case{1, 3}, Case{17, 3}, Case{64, 6}, Case{65, 8}, Case{502, 6}, Case{130, 11}}) {
    SCOPED_TRACE(std::to_string(c.n) + " channels, " + std::to_string(c.columns) + " columns");
    const size_t n = c.n;
    const int m = c.columns;
    const std::vector<double> v = velocities(n);
    const std::vector<PassLine> lines = {{-1.2, 0.31, 2.0E4, true}, {0.4, 0.27, 1.1E4, true}, {2.2, 0.35, 7.0E3, false}};
    // Every column takes terms from the lines in turn; column 0 is the background's, a start.
    std::vector<ColumnTerm> terms;
    std::vector<PassColumn> columns(static_cast<size_t>(m));
    std::vector<double> start(n);
    for (size_t i = 0; i < n; ++i) start[i] = 1.0 + 0.1 * v[i];
    for (int k = 0; k < m; ++k) {
      columns[k] = {k == 0 ? start.data() : nullptr, static_cast<int>(terms.size()), 0};
      for (int l = 0; l < 3; ++l) {
        if ((k + l) % 3 == 0) continue;
        const int term = lines[l].slopes ? (k + l) % 3 : kProfileValue;
        terms.push_back({3 * l + term, 0.5 + 0.25 * k - 0.7 * l});
      }
      columns[k].count = static_cast<int>(terms.size()) - columns[k].first;
    }
    std::vector<double> w(n), counts(n), y(n, 1.0E6);
    for (size_t i = 0; i < n; ++i) {
      w[i] = 1.0 / (1.0E6 + 37.0 * i);
      counts[i] = 9.8E5 + 900.0 * std::sin(1.1 * i);
    }
    std::vector<double> gradient(static_cast<size_t>(m)), normal(static_cast<size_t>(m * m)),
        scratch(passScratchSize(3, m));
    lorentzianNormalSums(v.data(), w.data(), counts.data(), n, lines.data(), 3, columns.data(), terms.data(), m,
                         y.data(), gradient.data(), normal.data(), scratch.data());

    std::vector<std::vector<long double>> col(static_cast<size_t>(m), std::vector<long double>(n));
    std::vector<long double> model(n, 1.0E6L);
    for (size_t i = 0; i < n; ++i) {
      long double t[3][3];
      for (int l = 0; l < 3; ++l) {
        const long double u = v[i] - static_cast<long double>(lines[l].position), g = lines[l].width / 2.0L,
                          d = u * u + g * g;
        t[l][kProfileValue] = g / (kPi * d);
        t[l][kProfileByPosition] = 2.0L * u * g / (kPi * d * d);
        t[l][kProfileByWidth] = (u * u - g * g) / (2.0L * kPi * d * d);
        model[i] -= lines[l].area * t[l][kProfileValue];
      }
      for (int k = 0; k < m; ++k) {
        col[k][i] = k == 0 ? start[i] : 0.0L;
        for (int e = columns[k].first; e < columns[k].first + columns[k].count; ++e)
          col[k][i] -= terms[e].coef * t[terms[e].row / 3][terms[e].row % 3];
      }
    }
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(y[i], static_cast<double>(model[i]), 1.0E-8) << i;
    for (int a = 0; a < m; ++a) {
      long double g = 0.0L;
      for (size_t i = 0; i < n; ++i) g += w[i] * (model[i] - counts[i]) * col[a][i];
      EXPECT_NEAR(gradient[a], static_cast<double>(g), 1.0E-9 * (1.0 + std::fabs(static_cast<double>(g)))) << a;
      for (int b = 0; b < m; ++b) {
        long double h = 0.0L;
        for (size_t i = 0; i < n; ++i) h += w[i] * col[a][i] * col[b][i];
        EXPECT_NEAR(normal[a * m + b], static_cast<double>(h), 1.0E-11 * (1.0E-9 + std::fabs(static_cast<double>(h))))
            << a << " " << b;
      }
    }
  }
}

TEST(SiteKernel, OnePassOfADoubletSplitByNothingLeavesItsSplittingNoSums) {
  // The splitting's column takes -1/2 and +1/2 of the two lines' one slope: exact zeros, so its
  // gradient and its row of the normal sums are exact zeros too.
  const std::vector<double> v = velocities(502);
  const double area = 0.5 * 4.0E4;
  const std::vector<PassLine> lines = {{0.4, 0.3, area, true}, {0.4, 0.3, area, true}};
  const std::vector<ColumnTerm> terms = {{kProfileValue, 0.5}, {3 + kProfileValue, 0.5},
                                         {kProfileByPosition, -0.5 * area}, {3 + kProfileByPosition, 0.5 * area}};
  const std::vector<PassColumn> columns = {{nullptr, 0, 2}, {nullptr, 2, 2}};
  std::vector<double> w(v.size(), 2.0E-6), counts(v.size(), 4.9E5), y(v.size(), 5.0E5), gradient(2), normal(4),
      scratch(passScratchSize(2, 2));
  lorentzianNormalSums(v.data(), w.data(), counts.data(), v.size(), lines.data(), 2, columns.data(), terms.data(), 2,
                       y.data(), gradient.data(), normal.data(), scratch.data());
  EXPECT_EQ(gradient[1], 0.0);
  EXPECT_EQ(normal[1], 0.0);
  EXPECT_EQ(normal[2], 0.0);
  EXPECT_EQ(normal[3], 0.0);
  EXPECT_GT(normal[0], 0.0);
}

}  // namespace
}  // namespace qfv::sites
