#include "app/fit_figures.h"

#include <atomic>
#include <thread>

#include "display/figure_module.h"

namespace qfv::batch {

std::vector<std::string> drawDeferredFigures(const std::vector<DeferredFigure>& figures, const FigureFormats& formats,
                                             int parallel, const std::function<bool()>& stopRequested) {
  std::vector<std::string> errors(figures.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < figures.size();) {
      if (stopRequested && stopRequested()) return;
      Figure f;
      if (!loadFigureData(figures[i].dataPath, f)) {
        errors[i] = figures[i].dataPath + ": the figure's data cannot be read";
        continue;
      }
      writeFigureFilesFromModule(f, figures[i].figurePath, errors[i], formats);
    }
  };
  std::vector<std::thread> threads;
  const size_t n = std::min(figures.size(), static_cast<size_t>(std::max(1, parallel)));
  for (size_t t = 1; t < n; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  return errors;
}

}  // namespace qfv::batch
