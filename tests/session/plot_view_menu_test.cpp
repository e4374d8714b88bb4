// The plot view reached through the menus after the demo fit: FIT F4 shows the fitted
// curve, EDITOR F1 the spectrum alone; both return to the text menus.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "platform/video.h"
#include "tests/support/demo_run.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

// Runs the program until the script runs out; true when it ran out (the screen stays).
bool runUntilScriptEnds() {
  try {
    runProgram();
    return false;
  } catch (const ScriptExhausted&) {
    return true;
  }
}

size_t litPixelCount() {
  size_t n = 0;
  for (int y = 0; y < videoHeight(); ++y)
    for (int x = 0; x < videoWidth(); ++x) n += videoPixel(x, y) != 0;
  return n;
}

TEST(PlotViewMenus, FitDisplayShowsTheCurveAndEditorDisplayHidesIt) {
  size_t withCurve = 0;
  {
    test::DemoWorkspace w;
    test::Session s(std::string(test::kDemoFitKeys) + "<F4>*");
    ASSERT_TRUE(runUntilScriptEnds());
    ASSERT_EQ(videoKind(), VideoKind::kCga);
    EXPECT_EQ(s.at(13, 23, 5), " Chn:");
    EXPECT_TRUE(std::filesystem::exists(w.path("SCREEN01.PNG")));
    withCurve = litPixelCount();
  }
  {
    test::DemoWorkspace w;
    test::Session s(std::string(test::kDemoFitKeys) + "<ESC><F1>");
    ASSERT_TRUE(runUntilScriptEnds());
    ASSERT_EQ(videoKind(), VideoKind::kCga);
    EXPECT_FALSE(flags.hasParameters);  // hidden for the call
    EXPECT_LT(litPixelCount() + 200, withCurve);
  }
}

TEST(PlotViewMenus, LeavingReturnsToTheTextMenus) {
  struct Case {
    std::string keys;
    std::string menu;
  };
  const std::vector<Case> cases = {
      {"<F4><ESC>", " FIT MENU"},
      {"<ESC><F1><F10>", " MAIN MENU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::DemoWorkspace w;
    test::Session s(std::string(test::kDemoFitKeys) + c.keys);
    ASSERT_TRUE(runUntilScriptEnds());
    EXPECT_EQ(videoKind(), VideoKind::kText);
    EXPECT_TRUE(s.shows(c.menu));
    EXPECT_TRUE(flags.hasParameters);
  }
}

}  // namespace
}  // namespace qfv
