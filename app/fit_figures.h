#pragma once
// Figures of a chained series are drawn after its fits, not between them: each worker leaves
// its figure's data in a file, and the parent draws them all at the end, several at once.
#include <functional>
#include <string>
#include <vector>

#include "display/plot_file.h"
#include "job/figure_data.h"

namespace qfv::batch {

struct DeferredFigure {
  std::string dataPath;    // as saveFigureData wrote it
  std::string figurePath;  // without extension
};

// Draws every figure, at most parallel at once; the errors of those that failed, in order.
// A stop request leaves the figures not yet begun undrawn.
std::vector<std::string> drawDeferredFigures(const std::vector<DeferredFigure>& figures, const FigureFormats& formats,
                                             int parallel, const std::function<bool()>& stopRequested = {});

}  // namespace qfv::batch
