#pragma once
// Figures for papers: the spectrum with its error bars, the fitted curve, each Lorentzian
// line under the background, and the normalised residuals in a panel below, written as SVG
// PNG and PDF files.
#include <limits>
#include <string>
#include <vector>

#include "fit/site_areas.h"

namespace qfv {

struct FigureXY {
  double x = 0.0;
  double y = 0.0;
};

struct FigurePoint {
  double x = 0.0;
  double count = 0.0;
  double error = 0.0;  // one standard deviation
};

// What the left axis of the main panel shows: counts, counts over the background
// (transmission), or the absorption in per cent.
enum class FigureYAxis { kCounts, kTransmission, kAbsorption };

struct FigureFormats {
  bool svg = true;
  bool png = true;
  bool pdf = false;
};

// One site's lines summed on the background, as drawn and named in the legend.
struct FigureSite {
  std::string name;
  std::vector<FigureXY> curve;  // at the abscissae of fit
};

// A distribution of a site model: its probability density per unit of the variable with the
// error of each point, drawn in a figure of its own in the colour of its site.
struct FigureDistribution {
  std::string name;
  std::string xLabel;  // "Hyperfine field (T)"
  std::string yLabel;  // "P(B) (1/T)"
  bool histogram = true;  // steps over the bins, else a smooth curve
  size_t colour = 0;      // the site's place in the legend of the spectrum
  std::vector<FigurePoint> density;
};

// The page a figure is drawn on: its size, whether the title, file name and chi-square head
// it, and the velocity (or channel) range shown (NaN: the data's own).
struct FigurePage {
  double widthPt = 252.0;
  double heightPt = 234.0;
  bool header = true;
  double xMin = std::numeric_limits<double>::quiet_NaN();
  double xMax = std::numeric_limits<double>::quiet_NaN();
  bool xRangeGiven() const { return xMin < xMax; }
};

struct Figure {
  std::string title;     // UTF-8
  std::string fileName;  // shown in the top right corner with the chi-square
  std::string chiSquareText;
  std::string xLabel;  // "Velocity (mm/s)" or "Channel"
  std::vector<FigurePoint> data;
  std::vector<FigureXY> fit;
  std::vector<FigureXY> background;           // at the abscissae of fit
  std::vector<std::vector<FigureXY>> lines;  // background plus one line each, likewise
  std::vector<FigureXY> residuals;           // (count - model) / error
  std::vector<FigureSite> sites;
  std::string yLabel = "Counts";
  bool yDown = false;   // the left axis grows downward (absorption)
  std::string notice;   // said on the figure, such as that the fit did not converge
  // Not empty: a second figure, path + "-distribution", shows them one panel each.
  std::vector<FigureDistribution> distributions;
  FigurePage page;
};

struct FigureRequest {
  FigureYAxis yAxis = FigureYAxis::kCounts;
  // The sites of the model as read; empty: grouped from the working model.
  std::vector<SiteLines> sites;
  std::string notice;
};

// Size of a figure: a single journal column wide; the PNG at 300 dots per inch.
constexpr double kFigureWidthPt = 252.0;
constexpr double kFigureHeightPt = 234.0;
constexpr double kFigureDotsPerInch = 300.0;
constexpr int kFigureWidthPx = 1050;
constexpr int kFigureHeightPx = 975;

// The figure of a session's spectrum over its fit range, with the model of its current
// parameter values.
Figure figureFromSession(const Session& session, const FigureRequest& request = {});

// Counts over the background, as axis asks, for a figure drawn in counts: dataBackground is the
// background at each data point, the curves' own is figure.background.
void relativeToBackground(Figure& figure, const std::vector<float>& dataBackground, FigureYAxis axis);

// Writes path + ".svg", ".png" and ".pdf" as formats asks; each file appears whole or not at
// all. On failure error says which file and why.
bool writeFigureFiles(const Figure& figure, const std::string& path, std::string& error,
                      const FigureFormats& formats = {});

// Tick values from lo to hi at a step of 1, 2 or 5 times a power of ten, the step that gives
// 5 to 10 of them (or comes nearest); decimals receives the number of decimals the labels need
// and minorStep the spacing of the minor ticks between them.
std::vector<double> niceTicks(double lo, double hi, int& decimals, double* minorStep = nullptr);

// Writes a 24-bit image (Cairo's RGB24 rows) as PNG at a fast compression level.
bool encodePng(const unsigned char* data, int width, int height, int stride, std::string& bytes);

}  // namespace qfv
