// The workers of a series: an outcome that is late holds the fits after it to a bounded
// distance, so the outcomes waiting for it to be delivered stay few; and all arrive in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/fit_workers.h"

namespace qfv {
namespace {

TEST(FitWorkers, FitsRunABoundedDistanceAheadOfALateOutcomeAndArriveInOrder) {
  constexpr int kParallel = 4;
  constexpr size_t kWindow = 256 * kParallel;  // the distance the workers keep to
  // Files that do not exist: each fit ends at once, in an error outcome.
  std::vector<std::string> spectra;
  for (size_t i = 0; i < 3 * kWindow; ++i) spectra.push_back("/nonexistent/qfv/S" + std::to_string(i) + ".ASC");
  batch::FitSettings settings;
  const batch::SeriesInputs inputs = batch::prepareSeries(settings, nullptr);

  std::atomic<size_t> furthest{0};
  std::atomic<size_t> made{0};
  size_t furthestWhileLate = 0;
  auto text = [&](size_t i, const batch::SpectrumOutcome&) {
    // The first outcome is late: it waits until the others have gone as far as they may and
    // then no other is made for a while (or ten seconds, on a machine too busy to run them).
    if (i == 0) {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (size_t before = SIZE_MAX; std::chrono::steady_clock::now() < giveUp;) {
        if (before == made.load() && furthest.load() + kParallel >= kWindow) break;
        before = made.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      furthestWhileLate = furthest.load();
    }
    size_t seen = furthest.load();
    while (i > seen && !furthest.compare_exchange_weak(seen, i)) {
    }
    ++made;
    return batch::OutcomeTexts{std::to_string(i), {}, {}};
  };
  std::vector<size_t> order;
  auto done = [&](size_t i, batch::SpectrumOutcome& o, const batch::OutcomeTexts& t) {
    EXPECT_EQ(o.status, batch::FitStatus::kError);
    EXPECT_EQ(t.line, std::to_string(i));
    order.push_back(i);
  };
  const bool whole = batch::fitInWorkers(settings, inputs, spectra, kParallel, [](size_t) { return std::vector<std::string>{}; },
                                         text, done, [](size_t, size_t) {});
  EXPECT_TRUE(whole);
  // Every worker but the late one ran up to the window's end, and no further.
  EXPECT_GE(furthestWhileLate, kWindow - kParallel);
  EXPECT_LT(furthestWhileLate, kWindow + kParallel);
  ASSERT_EQ(order.size(), spectra.size());
  for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
}

}  // namespace
}  // namespace qfv
