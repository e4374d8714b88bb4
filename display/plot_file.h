#pragma once
// Figures for papers: the spectrum with its error bars, the fitted curve, each Lorentzian
// line under the background, and the normalised residuals in a panel below, written as SVG
// and PNG files.
#include <string>
#include <vector>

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
};

// Size of a figure: a single journal column wide; the PNG at 300 dots per inch.
constexpr double kFigureWidthPt = 252.0;
constexpr double kFigureHeightPt = 234.0;
constexpr double kFigureDotsPerInch = 300.0;
constexpr int kFigureWidthPx = 1050;
constexpr int kFigureHeightPx = 975;

// The figure of the working state's spectrum over its fit range, with the model of its
// current parameter values.
Figure figureFromWorkingState();

// Writes path + ".svg" and path + ".png"; each file appears whole or not at all. On failure
// error says which file and why.
bool writeFigureFiles(const Figure& figure, const std::string& path, std::string& error);

// Tick values from lo to hi at a step of 1, 2, 2.5 or 5 times a power of ten, about count of
// them; decimals receives the number of decimals the labels need.
std::vector<double> niceTicks(double lo, double hi, int count, int& decimals);

}  // namespace qfv
