// Drawing the figures of a series with Cairo, on the pages of the spectra's figures.
#include "display/series_figure.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "display/figure_axes.h"
#include "display/figure_fonts.h"
#include "display/figure_surfaces.h"

namespace qfv {

namespace {

constexpr const char* kFont = "DejaVu Sans";
constexpr double kTickFontPt = 7.0, kLabelFontPt = 7.5, kTitleFontPt = 8.5;
constexpr double kLeft = 52.0, kRightMargin = 8.0, kBottomMargin = 30.0;

using figure_axes::Range;
using figure_axes::tickLabel;

// A series' ranges: a flat one gets a twentieth of its size on each side.
Range padded(double lo, double hi, double fraction) { return figure_axes::padded(lo, hi, fraction, 0.05); }

class SeriesPlotter {
 public:
  SeriesPlotter(cairo_t* cr, const SeriesFigure& f) : cr_(cr), f_(f) {}

  void draw() {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    double top = 8.0;
    if (f_.page.header && !f_.title.empty()) {
      font(kTitleFontPt, true);
      text(f_.title, 6.0, 11.0, 0.0);
      top = 20.0;
    }
    if (f_.stack) drawStack(top);
    else drawTrend(top);
  }

 private:
  cairo_t* cr_;
  const SeriesFigure& f_;
  double left_ = kLeft, right_ = 0.0, top_ = 0.0, bottom_ = 0.0;
  Range x_, y_;

  void font(double size, bool bold = false) {
    useFigureFont(cr_, kFont, bold, size);
  }
  double textWidth(const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    return e.x_advance;
  }
  void text(const std::string& s, double x, double y, double align) {
    cairo_move_to(cr_, x - align * textWidth(s), y);
    cairo_show_text(cr_, s.c_str());
  }
  double xAt(double x) const { return left_ + (x - x_.lo) / (x_.hi - x_.lo) * (right_ - left_); }
  double yAt(double y) const { return bottom_ - (y - y_.lo) / (y_.hi - y_.lo) * (bottom_ - top_); }

  void frame() {
    cairo_set_line_width(cr_, 0.6);
    cairo_rectangle(cr_, left_, top_, right_ - left_, bottom_ - top_);
    cairo_stroke(cr_);
  }
  void clip() {
    cairo_save(cr_);
    cairo_rectangle(cr_, left_, top_, right_ - left_, bottom_ - top_);
    cairo_clip(cr_);
  }

  void xTicks(bool labels) {
    int decimals = 0;
    font(kTickFontPt);
    cairo_set_line_width(cr_, 0.5);
    for (double v : niceTicks(x_.lo, x_.hi, decimals)) {
      cairo_move_to(cr_, xAt(v), bottom_);
      cairo_line_to(cr_, xAt(v), bottom_ - 3.0);
      cairo_stroke(cr_);
      if (labels) text(tickLabel(v, decimals), xAt(v), bottom_ + 8.5, 0.5);
    }
  }
  void yTicks(bool labels) {
    int decimals = 0;
    font(kTickFontPt);
    cairo_set_line_width(cr_, 0.5);
    for (double v : niceTicks(y_.lo, y_.hi, decimals)) {
      cairo_move_to(cr_, left_, yAt(v));
      cairo_line_to(cr_, left_ + 3.0, yAt(v));
      cairo_stroke(cr_);
      if (labels) text(tickLabel(v, decimals), left_ - 2.5, yAt(v) + 2.5, 1.0);
    }
  }
  void verticalLabel(const std::string& s, double x, double yCentre) {
    font(kLabelFontPt);
    cairo_save(cr_);
    cairo_move_to(cr_, x, yCentre + std::min(textWidth(s), bottom_ - top_) / 2.0);
    cairo_rotate(cr_, -std::numbers::pi / 2.0);
    cairo_show_text(cr_, s.c_str());
    cairo_restore(cr_);
  }
  void curve(const std::vector<FigureXY>& points, double dy = 0.0, double scale = 1.0) {
    bool started = false;
    for (const FigureXY& p : points) {
      if (!std::isfinite(p.y)) {
        started = false;
        continue;
      }
      const double x = xAt(p.x), y = yAt(p.y * scale + dy);
      if (started) cairo_line_to(cr_, x, y);
      else cairo_move_to(cr_, x, y);
      started = true;
    }
    cairo_stroke(cr_);
  }

  // A panel a value, top to bottom, the variable's axis labelled under the last.
  void drawTrend(double top) {
    const size_t n = std::max<size_t>(1, f_.panels.size());
    right_ = f_.page.widthPt - kRightMargin;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const TrendPanel& p : f_.panels) {
      for (const FigurePoint& q : p.points) lo = std::min(lo, q.x), hi = std::max(hi, q.x);
      for (const FigureXY& q : p.law) lo = std::min(lo, q.x), hi = std::max(hi, q.x);
    }
    x_ = f_.page.xRangeGiven() ? Range{f_.page.xMin, f_.page.xMax} : (hi >= lo ? padded(lo, hi, 0.04) : Range{});
    const double step = (f_.page.heightPt - top - kBottomMargin) / static_cast<double>(n);
    for (size_t k = 0; k < f_.panels.size(); ++k) {
      const TrendPanel& p = f_.panels[k];
      top_ = top + step * static_cast<double>(k);
      bottom_ = top_ + step - 6.0;
      double ylo = std::numeric_limits<double>::infinity(), yhi = -ylo;
      for (const FigurePoint& q : p.points) {
        const double e = std::isfinite(q.error) ? q.error : 0.0;
        ylo = std::min(ylo, q.count - e), yhi = std::max(yhi, q.count + e);
      }
      for (const FigureXY& q : p.law)
        if (std::isfinite(q.y)) ylo = std::min(ylo, q.y), yhi = std::max(yhi, q.y);
      y_ = yhi >= ylo ? padded(ylo, yhi, 0.08) : Range{};
      clip();
      cairo_set_source_rgb(cr_, 0.8, 0.05, 0.05);
      cairo_set_line_width(cr_, 0.9);
      curve(p.law);
      cairo_set_source_rgb(cr_, 0, 0, 0);
      cairo_set_line_width(cr_, 0.6);
      for (const FigurePoint& q : p.points) {
        if (std::isfinite(q.error) && q.error > 0.0) {
          cairo_move_to(cr_, xAt(q.x), yAt(q.count - q.error));
          cairo_line_to(cr_, xAt(q.x), yAt(q.count + q.error));
          cairo_stroke(cr_);
        }
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, xAt(q.x), yAt(q.count), 1.3, 0.0, 2.0 * std::numbers::pi);
        cairo_fill(cr_);
      }
      cairo_restore(cr_);
      frame();
      xTicks(k + 1 == f_.panels.size());
      yTicks(true);
      verticalLabel(p.name, 10.0, (top_ + bottom_) / 2.0);
    }
    font(kLabelFontPt);
    text(f_.xLabel, (left_ + right_) / 2.0, f_.page.heightPt - 6.0, 0.5);
  }

  // Each spectrum over its own base line (the fit's largest value), offset upward in turn by
  // the deepest absorption of all, its label above its right end.
  void drawStack(double top) {
    right_ = f_.page.widthPt - kRightMargin;
    top_ = top;
    bottom_ = f_.page.heightPt - kBottomMargin;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo, depth = 0.0;
    std::vector<double> bases;
    for (const StackedSpectrum& s : f_.spectra) {
      double base = 0.0, least = std::numeric_limits<double>::infinity();
      for (const FigureXY& p : s.fit) base = std::max(base, p.y), least = std::min(least, p.y);
      for (const FigurePoint& p : s.data) lo = std::min(lo, p.x), hi = std::max(hi, p.x), least = std::min(least, p.count);
      if (!(base > 0.0)) base = 1.0;
      bases.push_back(base);
      depth = std::max(depth, 1.0 - least / base);
    }
    const double offset = std::max(depth, 1.0E-3) * 1.15;
    x_ = f_.page.xRangeGiven() ? Range{f_.page.xMin, f_.page.xMax} : (hi >= lo ? padded(lo, hi, 0.02) : Range{});
    const double count = static_cast<double>(f_.spectra.size());
    y_ = {1.0 - offset, 1.0 + offset * (count - 1.0) + 0.35 * offset};
    clip();
    for (size_t k = 0; k < f_.spectra.size(); ++k) {
      const StackedSpectrum& s = f_.spectra[k];
      const double dy = offset * static_cast<double>(k), scale = 1.0 / bases[k];
      cairo_set_source_rgb(cr_, 0.35, 0.35, 0.35);
      for (const FigurePoint& p : s.data) {
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, xAt(p.x), yAt(p.count * scale + dy), 0.5, 0.0, 2.0 * std::numbers::pi);
      }
      cairo_fill(cr_);
      cairo_set_source_rgb(cr_, 0.8, 0.05, 0.05);
      cairo_set_line_width(cr_, 0.8);
      curve(s.fit, dy, scale);
    }
    cairo_restore(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    font(kTickFontPt);
    for (size_t k = 0; k < f_.spectra.size(); ++k)
      text(f_.spectra[k].label, right_ - 3.0, yAt(1.0 + offset * (static_cast<double>(k) + 0.12)), 1.0);
    frame();
    xTicks(true);
    verticalLabel("Relative transmission (offset)", 10.0, (top_ + bottom_) / 2.0);
    font(kLabelFontPt);
    text(f_.xLabel, (left_ + right_) / 2.0, f_.page.heightPt - 6.0, 0.5);
  }
};

}  // namespace

bool writeSeriesFigureFiles(const SeriesFigure& figure, const std::string& path, std::string& error,
                            const FigureFormats& formats) {
  return writeDrawnFiles(figure.page, figure.title, path, error, formats, [&](cairo_surface_t* surface, double scale) {
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    SeriesPlotter(cr, figure).draw();
    cairo_destroy(cr);
  });
}

}  // namespace qfv
