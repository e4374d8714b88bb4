#pragma once
// Figures of a whole series: values against a metadata variable with their errors, a panel a
// value with a law drawn through them (trend), and the spectra offset on one velocity axis with
// their fits, each labelled (stack). SVG, PNG and PDF as the spectra's figures.
#include <string>
#include <vector>

#include "display/plot_file.h"

namespace qfv {

struct TrendPanel {
  std::string name;                 // the value, as the axis names it
  std::vector<FigurePoint> points;  // x: the variable, count: the value, error: its error (NaN: none)
  std::vector<FigureXY> law;        // a curve through them; empty: none
};

struct StackedSpectrum {
  std::string label;                // its file and metadata
  std::vector<FigurePoint> data;    // x: velocity, count: counts, error
  std::vector<FigureXY> fit;        // the fitted curve
};

struct SeriesFigure {
  bool stack = false;  // else a trend
  std::string title;
  std::string xLabel;
  std::vector<TrendPanel> panels;
  std::vector<StackedSpectrum> spectra;
  FigurePage page;
};

// Writes path + ".svg", ".png" and ".pdf" as formats asks; on failure error says which file.
bool writeSeriesFigureFiles(const SeriesFigure& figure, const std::string& path, std::string& error,
                            const FigureFormats& formats);

// The same through the figure module, loaded on the first figure.
bool writeSeriesFigureFilesFromModule(const SeriesFigure& figure, const std::string& path, std::string& error,
                                      const FigureFormats& formats);

}  // namespace qfv
