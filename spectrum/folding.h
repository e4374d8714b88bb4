#pragma once
// Folding a spectrum of two mirror-image halves about a folding point, and the search for
// the point with the least squared difference between the halves, each candidate's sum taken
// over the same number of pairs of distinct channels.
#include <array>
#include <cstdint>
#include <string>

#include "state/state.h"

namespace qfv {

constexpr int kFoldingRows = 22;

// Row 2j - 1 holds candidate c_j and its sum, row 2j holds c_j + 0.5 (rows 1-based, element
// row - 1).
struct FoldingTable {
  std::array<float, kFoldingRows> point{};
  std::array<float, kFoldingRows> sum{};
};

// Compares the channels first..last mirrored about 22 candidate points round the middle. A
// candidate's sum over its pairs of distinct channels is scaled to mid + 1 pairs, so a point
// on a channel, whose channel pairs with itself, is not favoured by its missing term.
void searchFoldingPoint(const SpectrumData& spectrum, int32_t first, int32_t last, FoldingTable& table,
                        int32_t& bestRow, float& point);

// Folds the spectrum about point (1 <= point <= channelCount), rounded to half channels.
void foldSpectrumAt(Session& s, float point);

// Why the spectrum cannot be folded (the dialog's refusal), or empty.
std::string foldRefusal(const Session& s);

}  // namespace qfv
