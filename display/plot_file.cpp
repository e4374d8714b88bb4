// Drawing a figure with Cairo: one drawing routine for the vector (SVG) and the raster (PNG)
// surface, so both files show the same figure.
#include "display/plot_file.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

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

// The two panels of the figure and the space for their labels, in points.
constexpr Rect kMain{44.0, 27.0, 246.0, 160.0};
constexpr Rect kResidual{44.0, 164.0, 246.0, 202.0};

struct Range {
  double lo = 0.0, hi = 1.0;
};

// A data range with a little room on both sides; a flat range gets room of its own.
Range padded(double lo, double hi, double fraction) {
  if (!(hi > lo)) {
    const double m = std::max(std::fabs(lo), 1.0);
    return {lo - 0.5 * m, hi + 0.5 * m};
  }
  const double g = (hi - lo) * fraction;
  return {lo - g, hi + g};
}

class Plotter {
 public:
  Plotter(cairo_t* cr, const Figure& f) : cr_(cr), f_(f) {}

  void draw() {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    xRange_ = xRange();
    countRange_ = countRange();
    residualRange_ = residualRange();
    drawHeader();
    drawMainPanel();
    drawResidualPanel();
  }

 private:
  double xAt(const Rect& r, double x) const { return r.left + (x - xRange_.lo) / (xRange_.hi - xRange_.lo) * r.width(); }
  static double yAt(const Rect& r, const Range& range, double y) {
    return r.bottom - (y - range.lo) / (range.hi - range.lo) * r.height();
  }

  Range xRange() const {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const FigurePoint& p : f_.data) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    for (const FigureXY& p : f_.fit) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    if (!(hi >= lo)) return {0.0, 1.0};
    return padded(lo, hi, 0.02);
  }

  Range countRange() const {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const FigurePoint& p : f_.data) lo = std::min(lo, p.count - p.error), hi = std::max(hi, p.count + p.error);
    for (const FigureXY& p : f_.fit) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
    if (!(hi >= lo)) return {0.0, 1.0};
    return padded(lo, hi, 0.05);
  }

  Range residualRange() const {
    double m = 3.0;
    for (const FigureXY& p : f_.residuals)
      if (std::isfinite(p.y)) m = std::max(m, std::fabs(p.y));
    m = std::ceil(m * 1.1);
    return {-m, m};
  }

  void font(double size, bool bold = false) {
    cairo_select_font_face(cr_, kFont, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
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

  void drawHeader() {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    // A long title first gets a smaller font, down to that of the ticks, then is cut.
    double size = kTitleFontPt;
    font(size, true);
    while (size > kTickFontPt && textWidth(f_.title) > kFigureWidthPt - 12.0) font(size -= 0.25, true);
    text(fitted(f_.title, kFigureWidthPt - 12.0), 6.0, 11.0, 0.0);
    font(kCornerFontPt);
    const std::string corner = f_.fileName + "    " + f_.chiSquareText;
    text(fitted(corner, kFigureWidthPt - 12.0), kMain.right, 21.5, 1.0);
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

  // Ticks on the left axis, labels in units of 10^exponent.
  void leftTicks(const Rect& r, const Range& yr, int exponent) {
    int decimals = 0;
    const double unit = std::pow(10.0, exponent);
    font(kTickFontPt);
    cairo_set_line_width(cr_, 0.5);
    for (double v : niceTicks(yr.lo / unit, yr.hi / unit, 5, decimals)) {
      const double y = yAt(r, yr, v * unit);
      cairo_move_to(cr_, r.left, y);
      cairo_line_to(cr_, r.left + 3.0, y);
      cairo_stroke(cr_);
      char s[32];
      std::snprintf(s, sizeof s, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
      text(s, r.left - 2.5, y + 2.5, 1.0);
    }
  }

  void bottomTicks(const Rect& r, bool labels) {
    int decimals = 0;
    font(kTickFontPt);
    cairo_set_line_width(cr_, 0.5);
    for (double v : niceTicks(xRange_.lo, xRange_.hi, 6, decimals)) {
      const double x = xAt(r, v);
      cairo_move_to(cr_, x, r.bottom);
      cairo_line_to(cr_, x, r.bottom - 3.0);
      cairo_stroke(cr_);
      if (!labels) continue;
      char s[32];
      std::snprintf(s, sizeof s, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
      text(s, x, r.bottom + 8.5, 0.5);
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
    const Rect& r = kMain;
    clipTo(r);
    // Each line as the area between the background and the background plus that line.
    cairo_set_line_width(cr_, 0.5);
    for (const std::vector<FigureXY>& line : f_.lines) {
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
    std::string label = "Counts";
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
    const Rect& r = kResidual;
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
      char s[32];
      std::snprintf(s, sizeof s, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
      text(s, r.left - 2.5, y + 2.5, 1.0);
    }
    bottomTicks(r, true);
    verticalLabel("Residual (\u03c3)", 11.0, (r.top + r.bottom) / 2.0);
    font(kLabelFontPt);
    text(f_.xLabel, (r.left + r.right) / 2.0, kFigureHeightPt - 6.0, 0.5);
  }

  cairo_t* cr_;
  const Figure& f_;
  Range xRange_, countRange_, residualRange_;
};

void drawFigure(cairo_surface_t* surface, const Figure& f, double scale) {
  // Cairo keeps its fonts for the whole run; they go at the end, so that leak checks see
  // only what the program itself failed to free.
  static const bool releasedAtExit = std::atexit([] {
    cairo_debug_reset_static_data();
    FcFini();
  }) == 0;
  (void)releasedAtExit;
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  Plotter(cr, f).draw();
  cairo_destroy(cr);
}

// Cairo writes into memory; the file is put in place whole through the program's own
// replacement, so a failed write never leaves half a figure over an old one.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

bool putInPlace(const std::string& bytes, const std::string& target, cairo_status_t status, std::string& error) {
  if (status != CAIRO_STATUS_SUCCESS) {
    error = target + ": " + cairo_status_to_string(status);
    return false;
  }
  if (!io::replaceFileAtomically(target, bytes)) {
    error = target + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace

std::vector<double> niceTicks(double lo, double hi, int count, int& decimals) {
  decimals = 0;
  std::vector<double> ticks;
  if (!(hi > lo) || count < 1 || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  const double raw = (hi - lo) / count;
  const int e = static_cast<int>(std::floor(std::log10(raw)));
  const double unit = std::pow(10.0, e);
  double step = 10.0 * unit;
  int extra = 0;  // decimals beyond those of the power of ten
  for (double m : {1.0, 2.0, 2.5, 5.0}) {
    if (m * unit >= raw * 0.999) {
      step = m * unit;
      extra = m == 2.5 ? 1 : 0;
      break;
    }
  }
  const int stepPower = step == 10.0 * unit ? e + 1 : e;
  decimals = std::max(0, -stepPower + extra);
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1.0) ticks.push_back(k * step);
  return ticks;
}

bool writeFigureFiles(const Figure& figure, const std::string& path, std::string& error) {
  const std::string svg = path + ".svg";
  std::string svgBytes;
  cairo_surface_t* vector = cairo_svg_surface_create_for_stream(appendBytes, &svgBytes, kFigureWidthPt, kFigureHeightPt);
  cairo_svg_surface_restrict_to_version(vector, CAIRO_SVG_VERSION_1_1);
  if (cairo_surface_status(vector) == CAIRO_STATUS_SUCCESS) drawFigure(vector, figure, 1.0);
  cairo_surface_finish(vector);
  const cairo_status_t svgStatus = cairo_surface_status(vector);
  cairo_surface_destroy(vector);
  if (!putInPlace(svgBytes, svg, svgStatus, error)) return false;

  const std::string png = path + ".png";
  std::string pngBytes;
  cairo_surface_t* raster = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kFigureWidthPx, kFigureHeightPx);
  cairo_status_t pngStatus = cairo_surface_status(raster);
  if (pngStatus == CAIRO_STATUS_SUCCESS) {
    drawFigure(raster, figure, kFigureDotsPerInch / 72.0);
    pngStatus = cairo_surface_write_to_png_stream(raster, appendBytes, &pngBytes);
  }
  cairo_surface_destroy(raster);
  return putInPlace(pngBytes, png, pngStatus, error);
}

}  // namespace qfv
