// Drawing a figure with Cairo: one drawing routine for the vector (SVG) and the raster (PNG)
// surface, so both files show the same figure.
#include "display/plot_file.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <string_view>

#include "display/figure_axes.h"
#include "display/figure_fonts.h"
#include "display/figure_surfaces.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr const char* kFont = "DejaVu Sans";
constexpr double kTickFontPt = 7.0;
constexpr double kLabelFontPt = 7.5;
constexpr double kTitleFontPt = 8.5;
constexpr double kCornerFontPt = 6.5;

struct Rect {
  double left, top, right, bottom;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// The two panels of the figure and the space for their labels, in points; a title of two
// lines takes its second line from the top of the main panel.
constexpr Rect kMain{44.0, 27.0, 246.0, 160.0};
constexpr Rect kResidual{44.0, 164.0, 246.0, 202.0};
constexpr double kTitleLineStep = 9.0;

struct Rgb {
  double r, g, b;
};
// Sites take these in turn: a palette that colour-blind readers tell apart, its first colours
// also apart in grey (dark blue, light orange, mid green, ...).
constexpr Rgb kSitePalette[] = {{0.0, 0.447, 0.698}, {0.902, 0.624, 0.0},   {0.0, 0.620, 0.451},
                                {0.800, 0.475, 0.655}, {0.337, 0.706, 0.914}, {0.835, 0.369, 0.0},
                                {0.941, 0.894, 0.259}};
constexpr size_t kPaletteSize = sizeof kSitePalette / sizeof kSitePalette[0];

using figure_axes::Range;
using figure_axes::tickLabel;

// A spectrum's ranges: a flat one gets half its size on each side.
Range padded(double lo, double hi, double fraction) { return figure_axes::padded(lo, hi, fraction, 0.5); }

class Plotter {
 public:
  Plotter(cairo_t* cr, const Figure& f) : cr_(cr), f_(f), width_(f.page.widthPt), height_(f.page.heightPt) {
    // The panels of the default page stretched to this one: the margins kept, the residuals
    // the same share of the panels' height.
    const double room = height_ - kMain.top - (kFigureHeightPt - kResidual.bottom);
    const double residualHeight = room * kResidual.height() / (kResidual.bottom - kMain.top);
    main_ = {kMain.left, kMain.top, width_ - (kFigureWidthPt - kMain.right), kMain.top + room - residualHeight - 4.0};
    residual_ = {kResidual.left, main_.bottom + 4.0, main_.right, main_.bottom + 4.0 + residualHeight};
  }

  void draw() {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    xRange_ = xRange();
    countRange_ = countRange();
    // Absorption grows downward, so its lines are dips like those of the counts.
    if (f_.yDown) std::swap(countRange_.lo, countRange_.hi);
    residualRange_ = residualRange();
    drawHeader();
    drawMainPanel();
    drawResidualPanel();
  }

  // The distributions, a panel each from the top down: the density and its band of one
  // standard error, in the colour its site has in the spectrum's figure.
  void drawDistributions() {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    font(kTitleFontPt, true);
    if (f_.page.header) text(fitted(f_.title, width_ - 12.0), 6.0, 11.0, 0.0);
    const size_t n = f_.distributions.size();
    const double top = f_.page.header ? 16.0 : 4.0, step = (height_ - top) / static_cast<double>(n);
    for (size_t k = 0; k < n; ++k) {
      const FigureDistribution& d = f_.distributions[k];
      const Rect r{main_.left, top + step * static_cast<double>(k) + 12.0, main_.right,
                   top + step * static_cast<double>(k + 1) - 20.0};
      // A histogram as steps over its bins, a sum of Gaussians as its curve.
      std::vector<FigureXY> mid, upper, lower;
      for (size_t j = 0; j < d.density.size(); ++j) {
        const FigurePoint& p = d.density[j];
        const double e = std::isfinite(p.error) ? p.error : 0.0;
        if (d.histogram) {
          const double half = 0.5 * (d.density.size() > 1 ? d.density[j == 0 ? 1 : j].x - d.density[j == 0 ? 0 : j - 1].x : 1.0);
          for (double x : {p.x - half, p.x + half}) {
            mid.push_back({x, p.count});
            upper.push_back({x, p.count + e});
            lower.push_back({x, std::max(0.0, p.count - e)});
          }
        } else {
          mid.push_back({p.x, p.count});
          upper.push_back({p.x, p.count + e});
          lower.push_back({p.x, std::max(0.0, p.count - e)});
        }
      }
      double lo = std::numeric_limits<double>::infinity(), hi = -lo, yHi = 0.0;
      for (const FigureXY& p : upper) lo = std::min(lo, p.x), hi = std::max(hi, p.x), yHi = std::max(yHi, p.y);
      xRange_ = hi > lo ? padded(lo, hi, 0.02) : Range{};
      const Range yr{0.0, yHi > 0.0 ? yHi * 1.08 : 1.0};
      const Rgb& c = siteColour(d.colour);
      clipTo(r);
      cairo_set_source_rgba(cr_, c.r, c.g, c.b, 0.3);
      area(r, yr, upper, lower);
      cairo_set_source_rgb(cr_, c.r, c.g, c.b);
      cairo_set_line_width(cr_, 0.9);
      cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
      polyline(r, yr, mid);
      cairo_restore(cr_);
      frame(r);
      font(kCornerFontPt);
      cairo_set_source_rgb(cr_, 0, 0, 0);
      text(fitted(d.name, r.width()), r.left, r.top - 3.0, 0.0);
      const int exponent = static_cast<int>(std::floor(std::log10(yr.hi)));
      const int shown = std::abs(exponent) >= 3 ? exponent : 0;
      leftTicks(r, yr, shown);
      bottomTicks(r, true);
      std::string label = d.yLabel;
      if (shown != 0) label += " (\u00d710" + superscript(shown) + ")";
      verticalLabel(label, 11.0, (r.top + r.bottom) / 2.0);
      font(kLabelFontPt);
      text(d.xLabel, (r.left + r.right) / 2.0, r.bottom + 17.0, 0.5);
    }
  }

 private:
  double xAt(const Rect& r, double x) const { return r.left + (x - xRange_.lo) / (xRange_.hi - xRange_.lo) * r.width(); }
  static double yAt(const Rect& r, const Range& range, double y) {
    return r.bottom - (y - range.lo) / (range.hi - range.lo) * r.height();
  }

  Range xRange() const {
    if (f_.page.xRangeGiven()) return {f_.page.xMin, f_.page.xMax};
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const FigurePoint& p : f_.data) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    for (const FigureXY& p : f_.fit) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    if (!(hi >= lo)) return {0.0, 1.0};
    return padded(lo, hi, 0.02);
  }

  bool shownX(double x) const { return !f_.page.xRangeGiven() || (x >= f_.page.xMin && x <= f_.page.xMax); }

  Range countRange() const {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const FigurePoint& p : f_.data)
      if (shownX(p.x)) lo = std::min(lo, p.count - p.error), hi = std::max(hi, p.count + p.error);
    for (const FigureXY& p : f_.fit)
      if (shownX(p.x)) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
    if (!(hi >= lo)) return {0.0, 1.0};
    return padded(lo, hi, 0.05);
  }

  Range residualRange() const {
    double m = 3.0;
    for (const FigureXY& p : f_.residuals)
      if (std::isfinite(p.y) && shownX(p.x)) m = std::max(m, std::fabs(p.y));
    m = std::ceil(m * 1.1);
    return {-m, m};
  }

  void font(double size, bool bold = false) {
    useFigureFont(cr_, kFont, bold, size);
  }
  double textWidth(const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    return e.x_advance;
  }
  // Text with its reference point at x (align 0 left, 0.5 centre, 1 right) and baseline y.
  void text(const std::string& s, double x, double y, double align) {
    cairo_move_to(cr_, x - align * textWidth(s), y);
    cairo_show_text(cr_, s.c_str());
  }
  // The longest start of s that fits the width, with an ellipsis when cut.
  std::string fitted(const std::string& s, double width) {
    if (textWidth(s) <= width) return s;
    std::string cut = s;
    while (!cut.empty()) {
      size_t n = cut.size() - 1;
      while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
      cut.erase(n);
      if (textWidth(cut + "\u2026") <= width) return cut + "\u2026";
    }
    return cut;
  }

  // The title in at most two lines broken between words: the first as full as the width lets it.
  std::vector<std::string> wrapped(const std::string& s, double width) {
    if (textWidth(s) <= width) return {s};
    size_t cut = std::string::npos;
    for (size_t k = s.find(' '); k != std::string::npos; k = s.find(' ', k + 1)) {
      if (textWidth(s.substr(0, k)) > width) break;
      cut = k;
    }
    if (cut == std::string::npos) return {s};
    const size_t rest = s.find_first_not_of(' ', cut);
    return {s.substr(0, cut), rest == std::string::npos ? std::string() : s.substr(rest)};
  }

  void drawHeader() {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    const double width = width_ - 12.0;
    // Without its header the figure keeps the legend in a row above the panel.
    if (!f_.page.header) {
      if (legendWidth() > 0.0) drawLegend(6.0, 12.5);
      else main_.top -= 9.0;
      main_.top -= 9.0;
      return;
    }
    // A long title wraps to a second line; then it gets a smaller font, down to that of the
    // ticks; only then is it cut.
    double size = kTitleFontPt;
    font(size, true);
    std::vector<std::string> title = wrapped(f_.title, width);
    auto tooWide = [&] {
      for (const std::string& l : title)
        if (textWidth(l) > width) return true;
      return title.size() > 2;
    };
    while (size > kTickFontPt && tooWide()) {
      font(size -= 0.25, true);
      title = wrapped(f_.title, width);
    }
    double y = 11.0;
    for (const std::string& l : title) {
      text(fitted(l, width), 6.0, y, 0.0);
      y += kTitleLineStep;
    }
    double shift = kTitleLineStep * static_cast<double>(title.size() - 1);
    const double cornerY = 21.5 + shift;
    font(kCornerFontPt);
    const std::string corner = f_.fileName + "    " + f_.chiSquareText;
    std::string notice = f_.notice;
    std::transform(notice.begin(), notice.end(), notice.begin(), [](unsigned char c) { return std::toupper(c); });
    font(kCornerFontPt, true);
    const double noticeWidth = notice.empty() ? 0.0 : textWidth(notice) + 8.0;
    font(kCornerFontPt);
    const double cornerWidth = std::min(textWidth(corner), width - noticeWidth);
    // The legend shares the row of the file name when both fit, else takes a row of its own.
    const double legend = legendWidth();
    double legendY = cornerY;
    if (legend > 0.0 && legend + 10.0 > width - cornerWidth - noticeWidth) {
      legendY += kTitleLineStep;
      shift += kTitleLineStep;
    }
    main_.top += shift;
    text(fitted(corner, width - noticeWidth), main_.right, cornerY, 1.0);
    if (!notice.empty()) {
      // A fit that did not converge says so where its statistics are read.
      font(kCornerFontPt, true);
      cairo_set_source_rgb(cr_, 0.8, 0.05, 0.05);
      text(notice, main_.right - cornerWidth - 8.0, cornerY, 1.0);
      cairo_set_source_rgb(cr_, 0, 0, 0);
    }
    drawLegend(6.0, legendY);
  }

  static const Rgb& siteColour(size_t k) { return kSitePalette[k % kPaletteSize]; }

  static constexpr double kSwatch = 7.0, kSwatchGap = 2.5, kEntryGap = 7.0;

  double legendWidth() {
    if (f_.sites.empty()) return 0.0;
    font(kCornerFontPt);
    double w = 0.0;
    for (const FigureSite& s : f_.sites) w += kSwatch + kSwatchGap + textWidth(s.name) + kEntryGap;
    return std::min(w - kEntryGap, width_ - 12.0);
  }

  // Each site named beside its colour, in one row from x; names cut to share the width.
  void drawLegend(double x, double baseline) {
    if (f_.sites.empty()) return;
    font(kCornerFontPt);
    const double share = (width_ - 12.0) / static_cast<double>(f_.sites.size()) - kSwatch - kSwatchGap - kEntryGap;
    for (size_t k = 0; k < f_.sites.size(); ++k) {
      const Rgb& c = siteColour(k);
      const double top = baseline - 5.0;
      cairo_set_source_rgba(cr_, c.r, c.g, c.b, 0.35);
      cairo_rectangle(cr_, x, top, kSwatch, 5.5);
      cairo_fill(cr_);
      cairo_set_source_rgb(cr_, c.r, c.g, c.b);
      cairo_set_line_width(cr_, 0.8);
      cairo_move_to(cr_, x, top + 0.4);
      cairo_line_to(cr_, x + kSwatch, top + 0.4);
      cairo_stroke(cr_);
      cairo_set_source_rgb(cr_, 0, 0, 0);
      const std::string name = fitted(f_.sites[k].name, std::max(share, 20.0));
      text(name, x + kSwatch + kSwatchGap, baseline, 0.0);
      x += kSwatch + kSwatchGap + textWidth(name) + kEntryGap;
    }
  }

  void frame(const Rect& r) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_set_line_width(cr_, 0.6);
    cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
    cairo_stroke(cr_);
  }

  void clipTo(const Rect& r) {
    cairo_save(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
    cairo_clip(cr_);
  }

  void polyline(const Rect& r, const Range& yr, const std::vector<FigureXY>& pts) {
    bool started = false;
    for (const FigureXY& p : pts) {
      if (!std::isfinite(p.y)) {
        started = false;
        continue;
      }
      const double x = xAt(r, p.x), y = yAt(r, yr, p.y);
      if (started) cairo_line_to(cr_, x, y);
      else cairo_move_to(cr_, x, y);
      started = true;
    }
    cairo_stroke(cr_);
  }

  void area(const Rect& r, const Range& yr, const std::vector<FigureXY>& upper, const std::vector<FigureXY>& lower) {
    cairo_new_path(cr_);
    for (size_t k = 0; k < upper.size(); ++k) {
      if (!std::isfinite(upper[k].y) || !std::isfinite(lower[k].y)) {
        cairo_new_path(cr_);
        return;
      }
      cairo_line_to(cr_, xAt(r, upper[k].x), yAt(r, yr, upper[k].y));
    }
    for (size_t k = lower.size(); k-- > 0;) cairo_line_to(cr_, xAt(r, lower[k].x), yAt(r, yr, lower[k].y));
    cairo_close_path(cr_);
    cairo_fill(cr_);
  }

  // Minor ticks from lo to hi at step, those on a major tick left out.
  static std::vector<double> minorTicks(double lo, double hi, double step, double major) {
    std::vector<double> t;
    if (!(step > 0.0) || !(major > 0.0)) return t;
    for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1.0) {
      const double v = k * step;
      const double m = v / major;
      if (std::fabs(m - std::round(m)) > 1e-6) t.push_back(v);
    }
    return t;
  }

  // Ticks on the left axis, labels in units of 10^exponent.
  void leftTicks(const Rect& r, const Range& yr, int exponent) {
    int decimals = 0;
    double minor = 0.0;
    const double unit = std::pow(10.0, exponent);
    const double lo = std::min(yr.lo, yr.hi) / unit, hi = std::max(yr.lo, yr.hi) / unit;
    font(kTickFontPt);
    cairo_set_line_width(cr_, 0.5);
    const std::vector<double> ticks = niceTicks(lo, hi, decimals, &minor);
    for (double v : ticks) {
      const double y = yAt(r, yr, v * unit);
      cairo_move_to(cr_, r.left, y);
      cairo_line_to(cr_, r.left + 3.0, y);
      cairo_stroke(cr_);
      text(tickLabel(v, decimals), r.left - 2.5, y + 2.5, 1.0);
    }
    const double major = ticks.size() >= 2 ? ticks[1] - ticks[0] : 0.0;
    for (double v : minorTicks(lo, hi, minor, major)) {
      const double y = yAt(r, yr, v * unit);
      cairo_move_to(cr_, r.left, y);
      cairo_line_to(cr_, r.left + 1.6, y);
      cairo_stroke(cr_);
    }
  }

  void bottomTicks(const Rect& r, bool labels) {
    int decimals = 0;
    double minor = 0.0;
    font(kTickFontPt);
    cairo_set_line_width(cr_, 0.5);
    const std::vector<double> ticks = niceTicks(xRange_.lo, xRange_.hi, decimals, &minor);
    for (double v : ticks) {
      const double x = xAt(r, v);
      cairo_move_to(cr_, x, r.bottom);
      cairo_line_to(cr_, x, r.bottom - 3.0);
      cairo_stroke(cr_);
      if (labels) text(tickLabel(v, decimals), x, r.bottom + 8.5, 0.5);
    }
    const double major = ticks.size() >= 2 ? ticks[1] - ticks[0] : 0.0;
    for (double v : minorTicks(xRange_.lo, xRange_.hi, minor, major)) {
      const double x = xAt(r, v);
      cairo_move_to(cr_, x, r.bottom);
      cairo_line_to(cr_, x, r.bottom - 1.6);
      cairo_stroke(cr_);
    }
  }

  void verticalLabel(const std::string& s, double x, double yCentre) {
    font(kLabelFontPt);
    cairo_save(cr_);
    cairo_move_to(cr_, x, yCentre + textWidth(s) / 2.0);
    cairo_rotate(cr_, -std::numbers::pi / 2.0);
    cairo_show_text(cr_, s.c_str());
    cairo_restore(cr_);
  }

  void drawMainPanel() {
    const Rect& r = main_;
    clipTo(r);
    cairo_set_line_width(cr_, 0.5);
    // Each site as the area between the background and the background plus its lines;
    // without sites, each line so.
    for (size_t k = 0; k < f_.sites.size(); ++k) {
      const std::vector<FigureXY>& curve = f_.sites[k].curve;
      if (curve.size() != f_.background.size()) continue;
      const Rgb& c = siteColour(k);
      cairo_set_source_rgba(cr_, c.r, c.g, c.b, 0.25);
      area(r, countRange_, curve, f_.background);
      cairo_set_source_rgb(cr_, c.r, c.g, c.b);
      cairo_set_line_width(cr_, 0.7);
      polyline(r, countRange_, curve);
    }
    for (const std::vector<FigureXY>& line : f_.sites.empty() ? f_.lines : std::vector<std::vector<FigureXY>>{}) {
      if (line.size() != f_.background.size()) continue;
      cairo_set_source_rgba(cr_, 0.15, 0.4, 0.8, 0.22);
      area(r, countRange_, line, f_.background);
      cairo_set_source_rgb(cr_, 0.15, 0.4, 0.8);
      polyline(r, countRange_, line);
    }
    cairo_set_source_rgb(cr_, 0.45, 0.45, 0.45);
    cairo_set_line_width(cr_, 0.4);
    for (const FigurePoint& p : f_.data) {
      const double x = xAt(r, p.x);
      cairo_move_to(cr_, x, yAt(r, countRange_, p.count - p.error));
      cairo_line_to(cr_, x, yAt(r, countRange_, p.count + p.error));
    }
    cairo_stroke(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    for (const FigurePoint& p : f_.data) {
      cairo_new_sub_path(cr_);
      cairo_arc(cr_, xAt(r, p.x), yAt(r, countRange_, p.count), 0.7, 0.0, 2.0 * std::numbers::pi);
    }
    cairo_fill(cr_);
    cairo_set_source_rgb(cr_, 0.8, 0.05, 0.05);
    cairo_set_line_width(cr_, 1.0);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    polyline(r, countRange_, f_.fit);
    cairo_restore(cr_);

    frame(r);
    const double top = std::max(std::fabs(countRange_.lo), std::fabs(countRange_.hi));
    const int exponent = top > 0.0 ? static_cast<int>(std::floor(std::log10(top))) : 0;
    // Small counts read best as they are; large ones in units of a power of ten.
    const int shown = std::abs(exponent) >= 4 ? exponent : 0;
    leftTicks(r, countRange_, shown);
    bottomTicks(r, false);
    std::string label = f_.yLabel;
    if (shown != 0) label += " (\u00d710" + superscript(shown) + ")";
    verticalLabel(label, 11.0, (r.top + r.bottom) / 2.0);
  }

  static std::string superscript(int n) {
    static const char* const kDigits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                          "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string s = n < 0 ? "\u207b" : "";
    const std::string digits = std::to_string(std::abs(n));
    for (char c : digits) s += kDigits[c - '0'];
    return s;
  }

  void drawResidualPanel() {
    const Rect& r = residual_;
    clipTo(r);
    cairo_set_source_rgb(cr_, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr_, 0.5);
    cairo_move_to(cr_, r.left, yAt(r, residualRange_, 0.0));
    cairo_line_to(cr_, r.right, yAt(r, residualRange_, 0.0));
    cairo_stroke(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    for (const FigureXY& p : f_.residuals) {
      if (!std::isfinite(p.y)) continue;
      cairo_new_sub_path(cr_);
      cairo_arc(cr_, xAt(r, p.x), yAt(r, residualRange_, p.y), 0.55, 0.0, 2.0 * std::numbers::pi);
    }
    cairo_fill(cr_);
    cairo_restore(cr_);

    frame(r);
    font(kTickFontPt);
    cairo_set_line_width(cr_, 0.5);
    // Whole standard deviations: zero and one tick each way.
    double k = 1.0;
    for (double unit = 1.0; unit <= residualRange_.hi; unit *= 10.0)
      for (double m : {1.0, 2.0, 3.0, 5.0})
        if (m * unit <= residualRange_.hi * 0.8) k = m * unit;
    const int decimals = 0;
    for (double v : {-k, 0.0, k}) {
      const double y = yAt(r, residualRange_, v);
      cairo_move_to(cr_, r.left, y);
      cairo_line_to(cr_, r.left + 3.0, y);
      cairo_stroke(cr_);
      text(tickLabel(v, decimals), r.left - 2.5, y + 2.5, 1.0);
    }
    bottomTicks(r, true);
    verticalLabel("Residual (\u03c3)", 11.0, (r.top + r.bottom) / 2.0);
    font(kLabelFontPt);
    text(f_.xLabel, (r.left + r.right) / 2.0, height_ - 6.0, 0.5);
  }

  cairo_t* cr_;
  const Figure& f_;
  Range xRange_, countRange_, residualRange_;
  double width_, height_;
  Rect main_ = kMain, residual_ = kResidual;
};

void drawFigure(cairo_surface_t* surface, const Figure& f, double scale, bool distributions) {
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  if (distributions) Plotter(cr, f).drawDistributions();
  else Plotter(cr, f).draw();
  cairo_destroy(cr);
}

// Cairo writes into memory; the file is put in place whole through the program's own
// replacement, so a failed write never leaves half a figure over an old one.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string xmlEscaped(const std::string& s) {
  std::string e;
  for (char c : s) {
    if (c == '<') e += "&lt;";
    else if (c == '>') e += "&gt;";
    else if (c == '&') e += "&amp;";
    else e += c;
  }
  return e;
}

bool putInPlace(const std::string& bytes, const std::string& target, cairo_status_t status, std::string& error) {
  if (status != CAIRO_STATUS_SUCCESS) {
    error = target + ": " + cairo_status_to_string(status);
    return false;
  }
  if (!io::replaceFileAtomically(target, bytes, io::LinkRule::kReplace)) {
    error = target + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace

std::vector<double> niceTicks(double lo, double hi, int& decimals, double* minorStep) {
  constexpr int kFewest = 5, kMost = 10;
  decimals = 0;
  if (minorStep) *minorStep = 0.0;
  std::vector<double> ticks;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  auto countAt = [&](double step) {
    return static_cast<int>(std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9)) + 1;
  };
  // Steps of 1, 2 and 5 times a power of ten, from a decade below the range's tenth up; the
  // largest that gives at least kFewest labels, unless it gives more than kMost.
  const int e0 = static_cast<int>(std::floor(std::log10((hi - lo) / kMost))) - 1;
  double best = 0.0;
  int bestPower = 0, bestMantissa = 1, bestMiss = 1 << 30;
  for (int e = e0; e <= e0 + 3; ++e) {
    for (int m : {1, 2, 5}) {
      const double step = m * std::pow(10.0, e);
      const int n = countAt(step);
      const int miss = n < kFewest ? kFewest - n : n > kMost ? n - kMost : 0;
      // Among equally good steps the larger one: fewer, roomier labels.
      if (miss < bestMiss || (miss == bestMiss && step > best)) {
        best = step, bestPower = e, bestMantissa = m, bestMiss = miss;
      }
    }
  }
  decimals = std::max(0, -bestPower);
  if (minorStep) *minorStep = best / (bestMantissa == 2 ? 4.0 : 5.0);
  for (double k = std::ceil(lo / best - 1e-9); k * best <= hi + best * 1e-9; k += 1.0) ticks.push_back(k * best);
  return ticks;
}

bool encodePng(const unsigned char* data, int width, int height, int stride, std::string& bytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep chunk, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(chunk), n);
      },
      nullptr);
  // A figure is mostly flat colour: the fastest deflate with the "up" filter keeps the file
  // small at a fraction of the default level's time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  const png_uint_32 ppm = static_cast<png_uint_32>(std::lround(kFigureDotsPerInch / 0.0254));
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // Cairo's RGB24 pixels are native 32-bit words 0x00RRGGBB: blue first on this byte order.
  png_set_filler(png, 0, std::endian::native == std::endian::little ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
  if (std::endian::native == std::endian::little) png_set_bgr(png);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(data + static_cast<ptrdiff_t>(y) * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

namespace {

// Cairo numbers its surfaces across the process, so a figure's SVG would depend on the
// figures drawn before it (in any thread): the numbers become their order in the file.
void renumberSurfaces(std::string& svg) {
  static constexpr std::string_view kName = "surface";
  std::vector<std::string> seen;
  std::string out;
  out.reserve(svg.size());
  size_t at = 0;
  for (size_t hit; (hit = svg.find(kName, at)) != std::string::npos;) {
    size_t digits = hit + kName.size();
    while (digits < svg.size() && svg[digits] >= '0' && svg[digits] <= '9') ++digits;
    const bool named = digits > hit + kName.size() && hit > 0 && (svg[hit - 1] == '"' || svg[hit - 1] == '#');
    out.append(svg, at, hit + kName.size() - at);
    if (named) {
      const std::string number = svg.substr(hit + kName.size(), digits - hit - kName.size());
      size_t k = 0;
      while (k < seen.size() && seen[k] != number) ++k;
      if (k == seen.size()) seen.push_back(number);
      out += std::to_string(k + 1);
      at = digits;
    } else {
      at = hit + kName.size();
    }
  }
  out.append(svg, at, std::string::npos);
  svg.swap(out);
}

bool writeFiles(const Figure& figure, const std::string& path, std::string& error, const FigureFormats& formats,
                bool distributions) {
  return writeDrawnFiles(figure.page, figure.title, path, error, formats,
                         [&](cairo_surface_t* surface, double scale) { drawFigure(surface, figure, scale, distributions); });
}

}  // namespace

bool writeDrawnFiles(const FigurePage& page, const std::string& title, const std::string& path, std::string& error,
                     const FigureFormats& formats, const std::function<void(cairo_surface_t*, double)>& draw) {
  auto vectorFile = [&](const std::string& target, bool pdf) {
    std::string bytes;
    cairo_surface_t* surface =
        pdf ? cairo_pdf_surface_create_for_stream(appendBytes, &bytes, page.widthPt, page.heightPt)
            : cairo_svg_surface_create_for_stream(appendBytes, &bytes, page.widthPt, page.heightPt);
    if (!pdf) cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) draw(surface, 1.0);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Cairo draws text as glyph outlines; the title as text names the figure to readers and search.
    if (!pdf) {
      const size_t root = bytes.find("<svg");
      const size_t end = root == std::string::npos ? root : bytes.find('>', root);
      if (end != std::string::npos) bytes.insert(end + 1, "\n<title>" + xmlEscaped(title) + "</title>");
      renumberSurfaces(bytes);
    }
    return putInPlace(bytes, target, status, error);
  };
  if (formats.svg && !vectorFile(path + ".svg", false)) return false;
  if (formats.pdf && !vectorFile(path + ".pdf", true)) return false;
  if (!formats.png) return true;

  const std::string png = path + ".png";
  std::string pngBytes;
  const int widthPx = static_cast<int>(std::lround(page.widthPt / 72.0 * kFigureDotsPerInch));
  const int heightPx = static_cast<int>(std::lround(page.heightPt / 72.0 * kFigureDotsPerInch));
  // The pixels go to a buffer each thread keeps, cleared as a new surface is: a surface of
  // its own for each figure had the system map, fault in and unmap megabytes for every one,
  // which it does one thread at a time. A page too large to keep has a surface of its own.
  constexpr size_t kKeptPixelBytes = size_t{16} << 20;
  // Static TLS, as the fonts' (figure_fonts.cpp says why).
  __attribute__((tls_model("initial-exec"))) thread_local std::vector<unsigned char> pixels;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, widthPx);
  const size_t size = stride > 0 && heightPx > 0 ? static_cast<size_t>(stride) * static_cast<size_t>(heightPx) : 0;
  cairo_surface_t* raster = nullptr;
  if (widthPx > 0 && size > 0 && size <= kKeptPixelBytes) {
    if (pixels.size() < size) pixels.assign(size, 0);
    else std::memset(pixels.data(), 0, size);
    raster = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_RGB24, widthPx, heightPx, stride);
  } else {
    raster = cairo_image_surface_create(CAIRO_FORMAT_RGB24, widthPx, heightPx);
  }
  cairo_status_t pngStatus = cairo_surface_status(raster);
  if (pngStatus == CAIRO_STATUS_SUCCESS) {
    draw(raster, kFigureDotsPerInch / 72.0);
    cairo_surface_flush(raster);
    if (!encodePng(cairo_image_surface_get_data(raster), widthPx, heightPx,
                   cairo_image_surface_get_stride(raster), pngBytes))
      pngStatus = CAIRO_STATUS_WRITE_ERROR;
  }
  cairo_surface_destroy(raster);
  return putInPlace(pngBytes, png, pngStatus, error);
}

bool writeFigureFiles(const Figure& figure, const std::string& path, std::string& error, const FigureFormats& formats) {
  if (!writeFiles(figure, path, error, formats, false)) return false;
  return figure.distributions.empty() || writeFiles(figure, path + "-distribution", error, formats, true);
}

}  // namespace qfv
