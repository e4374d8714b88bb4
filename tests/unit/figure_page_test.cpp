// A figure's page: its size in the SVG and PNG, no header when asked, and the page kept by the
// figure data a chained series draws from later.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "display/plot_file.h"
#include "job/figure_data.h"
#include "tests/support/png_file.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// A Lorentzian dip on a base line, 200 points over -10..10 mm/s.
Figure dipFigure() {
  Figure f;
  f.title = "A dip";
  f.fileName = "DIP.ASC";
  f.chiSquareText = "chi2 = 1";
  f.xLabel = "Velocity (mm/s)";
  for (int k = 0; k < 200; ++k) {
    const double v = -10.0 + 0.1 * k;
    const double y = 1.0E6 - 5.0E4 / (1.0 + 16.0 * v * v);
    f.data.push_back({v, y, 1000.0});
    f.fit.push_back({v, y});
    f.background.push_back({v, 1.0E6});
    f.residuals.push_back({v, 0.0});
  }
  return f;
}

// Dark pixels in the rows from top to bottom (pixels) of the picture.
int darkPixels(const test::Png& png, int top, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < png.width; ++x) {
      const size_t i = 3 * (static_cast<size_t>(y) * png.width + x);
      n += png.rgb[i] < 80 && png.rgb[i + 1] < 80 && png.rgb[i + 2] < 80;
    }
  return n;
}

TEST(FigurePage, SizeAndHeaderAsAsked) {
  test::Workspace ws;
  Figure f = dipFigure();
  std::string error;
  ASSERT_TRUE(writeFigureFiles(f, ws.path("DEFAULT"), error)) << error;
  f.page.widthPt = 7.0 * 72.0;
  f.page.heightPt = 4.0 * 72.0;
  f.page.header = false;
  f.page.xMin = -2.0;
  f.page.xMax = 2.0;
  ASSERT_TRUE(writeFigureFiles(f, ws.path("WIDE"), error)) << error;
  EXPECT_NE(ws.read("WIDE.svg").find("width=\"504pt\" height=\"288pt\""), std::string::npos);
  const test::Png wide = test::readPng(ws.path("WIDE.png"));
  const test::Png column = test::readPng(ws.path("DEFAULT.png"));
  ASSERT_TRUE(wide.ok && column.ok);
  EXPECT_EQ(wide.width, 2100);
  EXPECT_EQ(wide.height, 1200);
  // The header's rows (its first 16 points) hold the title's text by default and nothing without it.
  const int headerRows = static_cast<int>(16.0 / 72.0 * kFigureDotsPerInch);
  EXPECT_GT(darkPixels(column, 0, headerRows), 200);
  EXPECT_EQ(darkPixels(wide, 0, headerRows / 2), 0);
}

TEST(FigurePage, FigureDataKeepsThePage) {
  test::Workspace ws;
  Figure f = dipFigure();
  f.page = {400.0, 300.0, false, -3.0, 4.5};
  std::string error;
  ASSERT_TRUE(batch::saveFigureData(f, ws.path("dip.fig"), error)) << error;
  Figure back;
  ASSERT_TRUE(batch::loadFigureData(ws.path("dip.fig"), back));
  EXPECT_EQ(back.page.widthPt, 400.0);
  EXPECT_EQ(back.page.heightPt, 300.0);
  EXPECT_FALSE(back.page.header);
  EXPECT_EQ(back.page.xMin, -3.0);
  EXPECT_EQ(back.page.xMax, 4.5);
  f.page = FigurePage{};
  ASSERT_TRUE(batch::saveFigureData(f, ws.path("plain.fig"), error)) << error;
  ASSERT_TRUE(batch::loadFigureData(ws.path("plain.fig"), back));
  EXPECT_FALSE(back.page.xRangeGiven());
  EXPECT_TRUE(back.page.header);
}

}  // namespace
}  // namespace qfv
