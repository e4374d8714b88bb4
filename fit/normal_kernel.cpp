// The channel passes of a fit: chi-square and the normal equations, over blocks of channels
// so the line shapes vectorise across channels, the chain rule runs over each parameter's
// non-zero T-matrix entries only, and the normal-matrix sums run as register-tiled outer
// products. Scratch storage is one workspace a thread: no allocation, and fits in many threads.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "fit/kernel_target.h"
#include "fit/line_shape.h"
#include "fit/normal_equations.h"

// 8-lane vectors never cross a call: the helpers below are always inlined, also into the
// AVX2 builds of the hot loops, whose vector calling convention differs from the default one.
#pragma GCC diagnostic ignored "-Wpsabi"


namespace qfv {

namespace {

typedef float Vec __attribute__((vector_size(32)));
typedef float VecUnaligned __attribute__((vector_size(32), aligned(4), may_alias));
constexpr int kLanes = 8;

__attribute__((always_inline)) inline Vec load(const float* p) { return *reinterpret_cast<const VecUnaligned*>(p); }
__attribute__((always_inline)) inline void store(float* p, Vec v) { *reinterpret_cast<VecUnaligned*>(p) = v; }
// Vectors added to a row of sums.
__attribute__((always_inline)) inline void addToRow(float* row, Vec v) { store(row, load(row) + v); }
__attribute__((always_inline)) inline void addToRow(float* row, Vec low, Vec high) {
  addToRow(row, low);
  addToRow(row + kLanes, high);
}

constexpr int kBlock = 64;             // channels per block
constexpr int kTileColumns = 16;       // normal-matrix tiles are two vectors wide
constexpr int kChainRows = 4;          // lanes per chain-rule tile ...
constexpr int kChainColumns = 24;      // ... and its parameters, three vectors
constexpr int kSumRows = 6;            // parameters per normal-matrix tile
constexpr int kKindColumns = 48;       // one kind's parameters padded to whole tiles
constexpr int kKindTiles = kKindColumns / kChainColumns;
constexpr int kSumColumns = 128;       // all free parameters padded to whole tiles
// A kind's last tile writes zeros past its parameters, over the next kind's columns (written
// afterwards) or, behind the last kind, into this margin.
constexpr int kDerivativeColumns = 3 + 2 * kMaxPerKind + kKindColumns + kTileColumns;
static_assert(kKindColumns % kChainColumns == 0 && kKindColumns >= kMaxPerKind);

enum Kind { kAmplitudeKind = 0, kPositionKind = 1, kWidthKind = 2 };

static_assert(kBlock == PreparedChannels::kBlockLanes);

struct Block {
  int lanes = 0;  // channels of the set in this block; the rest repeat the last one, weight 0
  const float* x = nullptr;
  const float* counts = nullptr;
  const float* weight = nullptr;
  alignas(64) float model[kBlock];
  alignas(64) float background[kBlock];
};

// What the last chi-square pass of an amplitude-mode model computed for each channel and line
// (the line's reduced distance t and shape g) and the model, for the normal equations at the
// same line table and channels, which a fit builds next: they then compute only what the
// derivatives add to them.
constexpr int kKeptLines = 16;
struct KeptLines {
  bool valid = false;
  const PreparedChannels* channels = nullptr;
  uint64_t preparation = 0;
  int lines = 0;
  float table[lineSlot(kKeptLines + 1)];
  alignas(64) float t[kMaxChannels / kBlock][kKeptLines][kBlock];
  alignas(64) float g[kMaxChannels / kBlock][kKeptLines][kBlock];
  alignas(64) float model[kMaxChannels];
};

std::atomic<uint64_t> preparations{0};

struct Workspace {
  alignas(64) float matrix[kNormalRows * kNormalColumns];
  alignas(64) float rhs[kSumColumns];
  alignas(64) float residual[kBlock];
  alignas(64) float lineDerivative[3][kMaxLines][kBlock];    // [kind][line][lane]
  alignas(64) float transposed[3][kMaxLines][kKindColumns];  // T(i, j) of a kind at [i][j]
  int16_t rows[3][kKindTiles][kMaxLines];  // lines with a non-zero entry in a tile of columns
  int rowCount[3][kKindTiles];
  int kindCount[3];
  alignas(64) float d[kBlock][kDerivativeColumns];  // derivative of every free parameter, lane by lane
  alignas(64) float hd[kBlock][kSumColumns];        // the same times 2 w
  // The normal sums row by row, so that each block's tiles are added to them a vector at a
  // time; copied into the matrix after the last block.
  alignas(64) float sums[kSumColumns][kSumColumns];
  Block block;
  KeptLines kept;
  PreparedChannels channels;  // for the passes given a channel set alone
};

// The thread's workspace, made by the thread on its first pass and not cleared (every pass
// writes what it reads): a thread-local object of this size would be cleared page by page by
// whoever starts the thread, one thread after another. Looked up once a call: a thread-local
// reached in the inner loops costs a lookup each time in position-independent code.
thread_local std::unique_ptr<Workspace> tlsWorkspace;

__attribute__((always_inline)) inline Workspace& workspace() {
  if (!tlsWorkspace) [[unlikely]] tlsWorkspace.reset(new Workspace);
  return *tlsWorkspace;
}

// Block m0 / kBlock of the prepared channels, with the weights of the normal equations or of
// chi-square.
template <bool kNormal>
inline void pointBlock(const PreparedChannels& c, int32_t m0, Block& b) {
  b.lanes = std::min(kBlock, c.set.count - m0);
  b.x = c.x + m0;
  b.counts = c.counts + m0;
  b.weight = (kNormal ? c.normalWeight : c.chiWeight) + m0;
}

inline void backgroundBlock(const LineTable& table, Block& b) {
  const float c = table[kCurvatureSlot];
  const float s = table[kSlopeSlot];
  const float base = table[kBaseLineSlot];
  for (int t = 0; t < kBlock; ++t) {
    const float x = b.x[t];
    b.background[t] = c * (x * x) + s * x + base;
    b.model[t] = b.background[t];
  }
}

template <bool kIntensity>
QFV_HOT void modelBlock(const FitModel& model, const LineTable& table, Block& b) {
  backgroundBlock(table, b);
  for (int i = 1; i <= model.lineCount; ++i) {
    const float a = table[lineSlot(i)];
    const float p = table[lineSlot(i) + 1];
    const float w = table[lineSlot(i) + 2];
    if (w == 0.0f) continue;
    for (int t = 0; t < kBlock; ++t)
      b.model[t] += kIntensity ? intensityLine(a, p, w, b.x[t]) : amplitudeLine(a, p, w, b.x[t]);
  }
}

// modelBlock of an amplitude-mode model, each line's t and g kept for the block of index
// `index`, and the model too.
QFV_HOT void modelBlockKept(const FitModel& model, const LineTable& table, Block& b, KeptLines& kept, int index) {
  backgroundBlock(table, b);
  for (int i = 1; i <= model.lineCount; ++i) {
    const float a = table[lineSlot(i)];
    const float p = table[lineSlot(i) + 1];
    const float w = table[lineSlot(i) + 2];
    if (w == 0.0f) continue;
    float* __restrict keptT = kept.t[index][i - 1];
    float* __restrict keptG = kept.g[index][i - 1];
    // amplitudeLine's arithmetic, its terms kept
    for (int t = 0; t < kBlock; ++t) {
      const float u = (b.x[t] - p) / w;
      const float g = -1.0f / (1.0f + 4.0f * (u * u));
      keptT[t] = u;
      keptG[t] = g;
      b.model[t] += a * g;
    }
  }
  std::copy_n(b.model, kBlock, kept.model + index * kBlock);
}

// modelBlockWithDerivatives of an amplitude-mode model from the terms its chi-square pass kept
// for the block of index `index`: amplitudeLineTerms' arithmetic for what they do not hold.
QFV_HOT void derivativesFromKept(const FitModel& model, const LineTable& table, Block& b, const KeptLines& kept,
                                 int index) {
  Workspace& ws = workspace();
  std::copy_n(kept.model + index * kBlock, kBlock, b.model);
  for (int i = 1; i <= model.lineCount; ++i) {
    const float a = table[lineSlot(i)];
    const float w = table[lineSlot(i) + 2];
    float* __restrict da = ws.lineDerivative[kAmplitudeKind][i - 1];
    float* __restrict dp = ws.lineDerivative[kPositionKind][i - 1];
    float* __restrict dw = ws.lineDerivative[kWidthKind][i - 1];
    if (w == 0.0f) {
      std::fill_n(da, kBlock, 0.0f);
      std::fill_n(dp, kBlock, 0.0f);
      std::fill_n(dw, kBlock, 0.0f);
      continue;
    }
    const float* __restrict keptT = kept.t[index][i - 1];
    const float* __restrict keptG = kept.g[index][i - 1];
    for (int t = 0; t < kBlock; ++t) {
      const float u = keptT[t];
      const float g = keptG[t];
      const float slope = -8.0f * a * (g * g) * u / w;
      da[t] = g;
      dp[t] = slope;
      dw[t] = u * slope;
    }
  }
}

// The kept terms are those of this table and these channels.
bool keptFor(const KeptLines& kept, const FitModel& model, const LineTable& table, const PreparedChannels& channels) {
  return kept.valid && kept.channels == &channels && kept.preparation == channels.preparation &&
         kept.lines == model.lineCount &&
         std::memcmp(kept.table, table.data(), sizeof(float) * static_cast<size_t>(lineSlot(model.lineCount + 1))) == 0;
}

template <bool kIntensity>
QFV_HOT void modelBlockWithDerivatives(const FitModel& model, const LineTable& table, Block& b) {
  Workspace& ws = workspace();
  backgroundBlock(table, b);
  for (int i = 1; i <= model.lineCount; ++i) {
    const float a = table[lineSlot(i)];
    const float p = table[lineSlot(i) + 1];
    const float w = table[lineSlot(i) + 2];
    float* __restrict da = ws.lineDerivative[kAmplitudeKind][i - 1];
    float* __restrict dp = ws.lineDerivative[kPositionKind][i - 1];
    float* __restrict dw = ws.lineDerivative[kWidthKind][i - 1];
    if (w == 0.0f) {
      std::fill_n(da, kBlock, 0.0f);
      std::fill_n(dp, kBlock, 0.0f);
      std::fill_n(dw, kBlock, 0.0f);
      continue;
    }
    for (int t = 0; t < kBlock; ++t) {
      const LineTerms lt = kIntensity ? intensityLineTerms(a, p, w, b.x[t]) : amplitudeLineTerms(a, p, w, b.x[t]);
      b.model[t] += lt.contribution;
      da[t] = lt.dAmplitude;
      dp[t] = lt.dPosition;
      dw[t] = lt.dWidth;
    }
  }
}

// The T-matrices transposed to parameter-fastest rows, and per tile of columns the lines
// whose entries are not all zero, so sparse models skip their zeros.
void prepareChainRule(const FitModel& model) {
  Workspace& ws = workspace();
  const std::array<float, kMaxLines * kMaxPerKind>* matrices[3] = {&model.amplitudeMatrix, &model.positionMatrix,
                                                                   &model.widthMatrix};
  ws.kindCount[kAmplitudeKind] = model.ampParamCount;
  ws.kindCount[kPositionKind] = model.posParamCount;
  ws.kindCount[kWidthKind] = model.widthParamCount;
  for (int kind = 0; kind < 3; ++kind) {
    const int count = ws.kindCount[kind];
    const float* entries = matrices[kind]->data();
    for (int i = 0; i < model.lineCount; ++i) {
      float* row = ws.transposed[kind][i];
      for (int j = 0; j < count; ++j) row[j] = entries[FitModel::at(i + 1, j + 1)];
      std::fill(row + count, row + kKindColumns, 0.0f);
    }
    // Only the tiles the parameters reach are read, and only their parameters' entries can be
    // other than zero.
    const int tiles = (count + kChainColumns - 1) / kChainColumns;
    for (int tile = 0; tile < kKindTiles; ++tile) {
      int found = 0;
      const int first = tile * kChainColumns;
      const int last = std::min(count, first + kChainColumns);
      for (int i = 0; tile < tiles && i < model.lineCount; ++i) {
        const float* row = ws.transposed[kind][i];
        if (std::any_of(row + first, row + last, [](float v) { return v != 0.0f; }))
          ws.rows[kind][tile][found++] = static_cast<int16_t>(i);
      }
      ws.rowCount[kind][tile] = found;
    }
  }
}

// One tile of the chain rule: kRows lanes by kVectors vectors of the parameters of tile `tile`
// of the kind, into columns `column`.. of d; the sum over the tile's lines in ascending order.
template <int kVectors, int kRows>
__attribute__((always_inline)) inline void chainTile(int kind, int tile, int column) {
  Workspace& ws = workspace();
  const int16_t* rows = ws.rows[kind][tile];
  const int count = ws.rowCount[kind][tile];
  // The rows' entries and line derivatives, found once for the whole block.
  const float* entries[kMaxLines];
  const float* derivatives[kMaxLines];
  for (int r = 0; r < count; ++r) {
    entries[r] = &ws.transposed[kind][rows[r]][tile * kChainColumns];
    derivatives[r] = ws.lineDerivative[kind][rows[r]];
  }
  for (int t0 = 0; t0 < kBlock; t0 += kRows) {
    Vec acc[kRows][kVectors] = {};
    for (int r = 0; r < count; ++r) {
      const float* tr = entries[r];
      const float* g = derivatives[r] + t0;
      Vec tv[kVectors];
#pragma GCC unroll 3
      for (int v = 0; v < kVectors; ++v) tv[v] = load(tr + v * kLanes);
#pragma GCC unroll 8
      for (int row = 0; row < kRows; ++row)
#pragma GCC unroll 3
        for (int v = 0; v < kVectors; ++v) acc[row][v] += g[row] * tv[v];
    }
#pragma GCC unroll 8
    for (int row = 0; row < kRows; ++row)
#pragma GCC unroll 3
      for (int v = 0; v < kVectors; ++v) store(&ws.d[t0 + row][column] + v * kLanes, acc[row][v]);
  }
}

// A kind of one parameter: its column across the channels, a vector of lanes at a time, with
// the same sums as a tile.
__attribute__((always_inline)) inline void chainColumn(int kind, int column) {
  Workspace& ws = workspace();
  const int16_t* rows = ws.rows[kind][0];
  const int count = ws.rowCount[kind][0];
  for (int t0 = 0; t0 < kBlock; t0 += kLanes) {
    Vec acc = {};
    for (int r = 0; r < count; ++r) {
      const int i = rows[r];
      acc += ws.transposed[kind][i][0] * load(&ws.lineDerivative[kind][i][t0]);
    }
#pragma GCC unroll 8
    for (int lane = 0; lane < kLanes; ++lane) ws.d[t0 + lane][column] = acc[lane];
  }
}

// Derivatives of a kind's parameters into columns k0.. of d: the sum over lines of T(i, j)
// times the line derivative, lines in ascending order. Each tile is only as many vectors wide
// as its parameters need, so a sextet's one amplitude and one width do not compute 24 columns.
QFV_HOT void chainRule(int kind, int k0) {
  Workspace& ws = workspace();
  const int count = ws.kindCount[kind];
  if (count == 1) {
    chainColumn(kind, k0);
    return;
  }
  const int tiles = (count + kChainColumns - 1) / kChainColumns;
  for (int tile = 0; tile < tiles; ++tile) {
    const int left = count - tile * kChainColumns;
    const int column = k0 + tile * kChainColumns;
    if (left > 2 * kLanes)
      chainTile<3, kChainRows>(kind, tile, column);
    else if (left > kLanes)
      chainTile<2, kChainRows>(kind, tile, column);
    else
      chainTile<1, 8>(kind, tile, column);
  }
}

// A model of at most one vector of parameters sums in tiles one vector wide.
inline int tileColumns(int n) { return n <= kLanes ? kLanes : kTileColumns; }

// Columns of d and hd the sums read: whole column tiles, and whole row tiles.
int sumSpan(int n) {
  const int width = tileColumns(n);
  const int columns = (n + width - 1) / width * width;
  const int rows = (n + kSumRows - 1) / kSumRows * kSumRows;
  // whole vectors, for the products with the weights
  return std::min(kSumColumns, (std::max(columns, rows) + kLanes - 1) / kLanes * kLanes);
}

void derivativeBlock(const FitModel& model, const Block& b) {
  Workspace& ws = workspace();
  int k = 0;
  if (model.hasCurvature == 1) {
    for (int t = 0; t < kBlock; ++t) ws.d[t][k] = model.curvatureCoef * (b.x[t] * b.x[t]);
    ++k;
  }
  if (model.hasSlope == 1) {
    for (int t = 0; t < kBlock; ++t) ws.d[t][k] = model.slopeCoef * b.x[t];
    ++k;
  }
  if (model.hasBaseLine == 1) {
    for (int t = 0; t < kBlock; ++t) ws.d[t][k] = model.baseLineCoef;
    ++k;
  }
  for (int kind = 0; kind < 3; ++kind) {
    if (ws.kindCount[kind] == 0) continue;
    chainRule(kind, k);
    k += ws.kindCount[kind];
  }
}

// Eight rows of eight lanes turned into eight columns: out[l][c] = in[c][l].
__attribute__((always_inline)) inline void transpose8(const Vec (&in)[kLanes], Vec (&out)[kLanes]) {
  Vec t[kLanes], u[kLanes];
  for (int c = 0; c < kLanes; c += 2) {
    t[c] = __builtin_shufflevector(in[c], in[c + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[c + 1] = __builtin_shufflevector(in[c], in[c + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int c = 0; c < kLanes; c += 4) {
    for (int h = 0; h < 2; ++h) {
      u[c + 2 * h] = __builtin_shufflevector(t[c + h], t[c + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[c + 2 * h + 1] = __builtin_shufflevector(t[c + h], t[c + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  }
  for (int l = 0; l < 4; ++l) {
    out[l] = __builtin_shufflevector(u[l], u[l + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    out[l + 4] = __builtin_shufflevector(u[l], u[l + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The derivatives of a model of at most one vector of parameters: each parameter's column
// across the block, the same sums over lines in ascending order as the chain rule's tiles,
// then turned into d's rows eight lanes at a time (zeros past the last parameter).
QFV_HOT void smallDerivativeBlock(const FitModel& model, const Block& b) {
  Workspace& ws = workspace();
  constexpr int kVectors = kBlock / kLanes;
  alignas(64) float columns[kLanes][kBlock];
  int k = 0;
  if (model.hasCurvature == 1) {
    for (int t = 0; t < kBlock; ++t) columns[k][t] = model.curvatureCoef * (b.x[t] * b.x[t]);
    ++k;
  }
  if (model.hasSlope == 1) {
    for (int t = 0; t < kBlock; ++t) columns[k][t] = model.slopeCoef * b.x[t];
    ++k;
  }
  if (model.hasBaseLine == 1) {
    std::fill_n(columns[k], kBlock, model.baseLineCoef);
    ++k;
  }
  for (int kind = 0; kind < 3; ++kind) {
    const int16_t* rows = ws.rows[kind][0];
    const int count = ws.rowCount[kind][0];
    for (int j = 0; j < ws.kindCount[kind]; ++j, ++k) {
      Vec acc[kVectors] = {};
      for (int r = 0; r < count; ++r) {
        const float e = ws.transposed[kind][rows[r]][j];
        const float* g = ws.lineDerivative[kind][rows[r]];
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) acc[v] += e * load(g + v * kLanes);
      }
#pragma GCC unroll 8
      for (int v = 0; v < kVectors; ++v) store(columns[k] + v * kLanes, acc[v]);
    }
  }
  for (; k < kLanes; ++k) std::fill_n(columns[k], kBlock, 0.0f);
  for (int t0 = 0; t0 < kBlock; t0 += kLanes) {
    Vec in[kLanes], out[kLanes];
#pragma GCC unroll 8
    for (int c = 0; c < kLanes; ++c) in[c] = load(columns[c] + t0);
    transpose8(in, out);
#pragma GCC unroll 8
    for (int l = 0; l < kLanes; ++l) store(ws.d[t0 + l], out[l]);
  }
}

// One tile of six rows of a model of at most one vector of parameters, its products with
// every column summed over the block; the first tile also sums the right-hand side, so that
// its chain of additions runs beside the rows'. The weighted derivatives' lanes are
// broadcast from memory: out of a register each would cost two shuffles.
template <bool kRightHandSide>
__attribute__((always_inline)) inline void sumSixRows(Workspace& ws, int k0, float* rhs) {
  Vec sum = {}, s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {};
  for (int t = 0; t < kBlock; ++t) {
    const float* h = &ws.hd[t][k0];
    const Vec d0 = load(ws.d[t]);
    if constexpr (kRightHandSide) sum += load(ws.hd[t]) * ws.residual[t];
    s0 += h[0] * d0;
    s1 += h[1] * d0;
    s2 += h[2] * d0;
    s3 += h[3] * d0;
    s4 += h[4] * d0;
    s5 += h[5] * d0;
  }
  if constexpr (kRightHandSide) store(rhs, sum);
  addToRow(&ws.sums[k0][0], s0);
  addToRow(&ws.sums[k0 + 1][0], s1);
  addToRow(&ws.sums[k0 + 2][0], s2);
  addToRow(&ws.sums[k0 + 3][0], s3);
  addToRow(&ws.sums[k0 + 4][0], s4);
  addToRow(&ws.sums[k0 + 5][0], s5);
}

// Adds the block's terms to the upper triangle of the matrix and to the right-hand side.
QFV_HOT void accumulateBlock(const Block& b, int n) {
  Workspace& ws = workspace();
  const int span = sumSpan(n);
  alignas(32) float rhs[kSumColumns];
  if (n <= kLanes) {
    // At most one vector of parameters: the weighted derivatives first (seven or eight
    // parameters read a second vector of them, zeros, in their second tile of rows), then a
    // pass for each tile of rows.
    for (int t = 0; t < kBlock; ++t) {
      const float h = 2.0f * b.weight[t];
      for (int k = 0; k < span; k += kLanes) store(ws.hd[t] + k, h * load(ws.d[t] + k));
    }
    sumSixRows<true>(ws, 0, rhs);
    if (n > kSumRows) sumSixRows<false>(ws, kSumRows, rhs);
    for (int k = 0; k < n; ++k) ws.rhs[k] -= rhs[k];
    return;
  }
  std::fill_n(rhs, span, 0.0f);
  for (int t = 0; t < kBlock; ++t) {
    const float h = 2.0f * b.weight[t];
    const float r = ws.residual[t];
    const float* __restrict d = ws.d[t];
    float* __restrict hd = ws.hd[t];
    for (int k = 0; k < span; k += kLanes) {
      const Vec v = h * load(d + k);
      store(hd + k, v);
      store(rhs + k, load(rhs + k) + v * r);
    }
  }
  for (int k = 0; k < n; ++k) ws.rhs[k] -= rhs[k];

  for (int k0 = 0; k0 < n; k0 += kSumRows) {
    for (int l0 = k0 / kTileColumns * kTileColumns; l0 < n; l0 += kTileColumns) {
      Vec s00 = {}, s01 = {}, s10 = {}, s11 = {}, s20 = {}, s21 = {};
      Vec s30 = {}, s31 = {}, s40 = {}, s41 = {}, s50 = {}, s51 = {};
      for (int t = 0; t < kBlock; ++t) {
        const float* h = &ws.hd[t][k0];
        const Vec d0 = load(&ws.d[t][l0]);
        const Vec d1 = load(&ws.d[t][l0 + kLanes]);
        s00 += h[0] * d0;
        s01 += h[0] * d1;
        s10 += h[1] * d0;
        s11 += h[1] * d1;
        s20 += h[2] * d0;
        s21 += h[2] * d1;
        s30 += h[3] * d0;
        s31 += h[3] * d1;
        s40 += h[4] * d0;
        s41 += h[4] * d1;
        s50 += h[5] * d0;
        s51 += h[5] * d1;
      }
      addToRow(&ws.sums[k0][l0], s00, s01);
      addToRow(&ws.sums[k0 + 1][l0], s10, s11);
      addToRow(&ws.sums[k0 + 2][l0], s20, s21);
      addToRow(&ws.sums[k0 + 3][l0], s30, s31);
      addToRow(&ws.sums[k0 + 4][l0], s40, s41);
      addToRow(&ws.sums[k0 + 5][l0], s50, s51);
    }
  }
}

template <bool kIntensity>
void buildNormalEquations(const FitInputs& in, const LineTable& table, const PreparedChannels& channels, int n) {
  Workspace& ws = workspace();
  Block& b = ws.block;
  const bool kept = !kIntensity && keptFor(ws.kept, in.model, table, channels);
  for (int32_t m0 = 0; m0 < channels.set.count; m0 += kBlock) {
    pointBlock<true>(channels, m0, b);
    if (kept)
      derivativesFromKept(in.model, table, b, ws.kept, m0 / kBlock);
    else
      modelBlockWithDerivatives<kIntensity>(in.model, table, b);
    for (int t = 0; t < kBlock; ++t) ws.residual[t] = b.model[t] - b.counts[t];
    if (n <= kLanes)
      smallDerivativeBlock(in.model, b);
    else
      derivativeBlock(in.model, b);
    accumulateBlock(b, n);
  }
}

template <bool kIntensity>
ChiSquares sumChiSquares(const FitInputs& in, const LineTable& table, const PreparedChannels& channels) {
  Workspace& ws = workspace();
  ChiSquares sums;
  Block& b = ws.block;
  KeptLines& kept = ws.kept;
  const bool keep = !kIntensity && in.model.lineCount <= kKeptLines;
  kept.valid = false;
  for (int32_t m0 = 0; m0 < channels.set.count; m0 += kBlock) {
    pointBlock<false>(channels, m0, b);
    if (keep)
      modelBlockKept(in.model, table, b, kept, m0 / kBlock);
    else
      modelBlock<kIntensity>(in.model, table, b);
    // Channel by channel in increasing order, as the sums are defined.
    for (int t = 0; t < b.lanes; ++t) {
      const float w = b.weight[t];
      if (w == 0.0f) continue;
      const float dy = b.model[t] - b.counts[t];
      const float db = b.background[t] - b.counts[t];
      sums.chiSquare += w * (dy * dy);
      sums.background += w * (db * db);
    }
  }
  if (keep) {
    kept.channels = &channels;
    kept.preparation = channels.preparation;
    kept.lines = in.model.lineCount;
    std::copy_n(table.data(), lineSlot(in.model.lineCount + 1), kept.table);
    kept.valid = true;
  }
  return sums;
}

// The channels of a set on the channel scale of a spectrum that is not divided: abscissae,
// counts and weights. Without skipped points the counts are read as one run.
template <bool kContiguous>
__attribute__((always_inline)) inline void weighChannels(const float* counts, const ChannelSet& set,
                                                         PreparedChannels& c) {
  for (int32_t m = 0; m < set.count; ++m) {
    const int32_t n = kContiguous ? set.first + m : set.channel(m);
    const float count = counts[n - 1];
    c.x[m] = static_cast<float>(n);
    c.counts[m] = count;
    const float w = count > 0.0f ? 1.0f / count : 0.0f;
    c.normalWeight[m] = w;
    c.chiWeight[m] = count > 1.0E-9f ? w : 0.0f;
  }
}

}  // namespace

QFV_HOT void prepareChannels(const FitInputs& in, const ChannelSet& set, PreparedChannels& c) {
  const bool divided = in.flags.divided;
  // Only a calibrated sinusoidal scale has abscissae other than the channel numbers.
  const bool channelAbscissa = !in.flags.calibrated || in.flags.linearScale;
  c.set = set;
  c.preparation = preparations.fetch_add(1, std::memory_order_relaxed) + 1;
  const int32_t padded = (set.count + kBlock - 1) / kBlock * kBlock;
  const float* counts = in.spectrum.counts.data();
  const int32_t errors = in.spectrum.channelCount;  // a divided spectrum's errors follow its counts
  if (channelAbscissa && !divided) {
    // The common case, in a loop the compiler can run a vector at a time: the channel numbers
    // as abscissae, the inverse counts as weights.
    if (set.step == 1)
      weighChannels<true>(counts, set, c);
    else
      weighChannels<false>(counts, set, c);
    for (int32_t m = set.count; m < padded; ++m) {
      const int32_t n = set.channel(set.count - 1);
      c.x[m] = static_cast<float>(n);
      c.counts[m] = counts[n - 1];
      c.normalWeight[m] = 0.0f;
      c.chiWeight[m] = 0.0f;
    }
    return;
  }
  for (int32_t m = 0; m < padded; ++m) {
    const bool inside = m < set.count;
    const int32_t n = set.channel(inside ? m : set.count - 1);
    c.x[m] = channelAbscissa ? static_cast<float>(n) : modelAbscissa(in, n);
    const float count = counts[n - 1];
    c.counts[m] = count;
    // As chiSquareWeight and normalEquationWeight: the inverse variance above their thresholds.
    float w = 0.0f;
    if (inside && count > 0.0f) {
      if (!divided) {
        w = 1.0f / count;
      } else {
        const float e = counts[n + errors - 1];
        w = 1.0f / (e * e);
      }
    }
    c.normalWeight[m] = w;
    c.chiWeight[m] = count > 1.0E-9f ? w : 0.0f;
  }
}

ChiSquares chiSquarePass(const FitInputs& in, const LineTable& table, const PreparedChannels& channels) {
  return in.spectrum.intensityMode ? sumChiSquares<true>(in, table, channels)
                                   : sumChiSquares<false>(in, table, channels);
}

ChiSquares chiSquarePass(const FitInputs& in, const LineTable& table, const ChannelSet& set) {
  PreparedChannels& channels = workspace().channels;
  prepareChannels(in, set, channels);
  return chiSquarePass(in, table, channels);
}

int32_t solveNormalEquations(const FitInputs& in, FitResult& result, const ChannelSet& set, float* delta) {
  PreparedChannels& channels = workspace().channels;
  prepareChannels(in, set, channels);
  return solveNormalEquations(in, result, channels, delta);
}

int32_t solveNormalEquations(const FitInputs& in, FitResult& result, const PreparedChannels& channels, float* delta) {
  Workspace& ws = workspace();
  const int n = result.freeCount;
  if (n < 1 || n > kMaxParams) return 1;
  auto at = [&ws](int r, int c) -> float& { return ws.matrix[FitResult::nm(r, c)]; };
  std::fill(std::begin(ws.rhs), std::end(ws.rhs), 0.0f);
  prepareChainRule(in.model);
  const int sumRows = (n + kSumRows - 1) / kSumRows * kSumRows;
  for (int k = 0; k < sumRows; ++k) std::fill_n(ws.sums[k], sumSpan(n), 0.0f);
  // Whole tiles of the sums read past the last parameter; the chain rule writes zeros there
  // at most.
  for (int t = 0; t < kBlock; ++t) std::fill(&ws.d[t][n], &ws.d[t][sumSpan(n)], 0.0f);
  if (in.spectrum.intensityMode)
    buildNormalEquations<true>(in, result.lineTable, channels, n);
  else
    buildNormalEquations<false>(in, result.lineTable, channels, n);
  // The upper triangle of the sums, and its mirror image.
  for (int k = 1; k <= n; ++k)
    for (int l = k; l <= n; ++l) at(k, l) = at(l, k) = ws.sums[k - 1][l - 1];

  const int32_t bad = invertByCyclicExchange(ws.matrix, n);
  if (bad != 0) return bad;

  float correction[kMaxParams] = {};
  for (int l = 1; l <= n; ++l) {
    const float r = ws.rhs[l - 1];
    const float* column = &at(1, l);
    for (int k = 0; k < n; ++k) correction[k] += column[k] * r;
  }
  std::copy_n(correction, n, delta);
  for (int l = 1; l <= n + 1; ++l) std::copy_n(&at(1, l), n + 1, &result.normalMatrix[FitResult::nm(1, l)]);
  return 0;
}

}  // namespace qfv
