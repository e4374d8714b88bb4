// The figures' own font faces against the family named to Cairo: the same SVG, PDF and
// pixels for text in both weights, at several sizes, turned, on each kind of surface; and
// the same from eight threads drawing at once as from one.
#include "display/figure_fonts.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace qfv {
namespace {

constexpr const char* kFamily = "DejaVu Sans";

enum class Kind { kSvg, kPdf, kPng };

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The text with the numbers after "surface" and the PDF's creation date left out.
std::string withoutStamps(const std::string& bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    if (bytes.compare(at, 7, "surface") == 0) {
      out += "surface";
      at += 7;
      while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') ++at;
    } else if (bytes.compare(at, 14, "/CreationDate ") == 0) {
      const size_t end = bytes.find(')', at);
      at = end == std::string::npos ? bytes.size() : end + 1;
    } else {
      out += bytes[at++];
    }
  }
  return out;
}

// A few lines of text, each in a weight and size, one turned; the fonts named to Cairo or the
// figures' own.
std::string drawn(Kind kind, bool own) {
  std::string bytes;
  cairo_surface_t* s = kind == Kind::kSvg   ? cairo_svg_surface_create_for_stream(append, &bytes, 200, 120)
                       : kind == Kind::kPdf ? cairo_pdf_surface_create_for_stream(append, &bytes, 200, 120)
                                            : cairo_image_surface_create(CAIRO_FORMAT_RGB24, 600, 360);
  cairo_t* cr = cairo_create(s);
  if (kind == Kind::kPng) cairo_scale(cr, 3.0, 3.0);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const struct {
    bool bold;
    double size;
    const char* text;
  } lines[] = {{true, 8.5, "Iron foil \u2212 sextet"}, {false, 6.5, "FE-FOIL.ASC    \u03c7\u00b2 = 1.02"},
               {false, 7.0, "\u22124 \u22122 0 2 4"},     {true, 6.5, "NOT CONVERGED"},
               {false, 7.5, "Velocity (mm/s) \u00d710\u2076"}};
  double y = 12.0;
  for (const auto& l : lines) {
    if (own) {
      useFigureFont(cr, kFamily, l.bold, l.size);
    } else {
      cairo_select_font_face(cr, kFamily, CAIRO_FONT_SLANT_NORMAL, l.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, l.size);
    }
    cairo_text_extents_t e;
    cairo_text_extents(cr, l.text, &e);
    cairo_move_to(cr, 190.0 - e.x_advance, y);
    cairo_show_text(cr, l.text);
    y += 14.0;
  }
  cairo_save(cr);
  cairo_move_to(cr, 10.0, 110.0);
  cairo_rotate(cr, -std::numbers::pi / 2.0);
  cairo_show_text(cr, "Counts");
  cairo_restore(cr);
  cairo_destroy(cr);
  if (kind == Kind::kPng) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    bytes.assign(reinterpret_cast<const char*>(data),
                 static_cast<size_t>(cairo_image_surface_get_stride(s)) * static_cast<size_t>(cairo_image_surface_get_height(s)));
  }
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  // Cairo numbers SVG surfaces across the process; PDF files carry their date.
  return withoutStamps(bytes);
}

TEST(FigureFonts, TextIsWhatTheFamilyNamedToCairoGives) {
  // The vector surface is drawn first, as figures are: both lookups decide on it.
  for (const Kind kind : {Kind::kSvg, Kind::kPdf, Kind::kPng}) {
    const std::string named = drawn(kind, false), own = drawn(kind, true);
    EXPECT_GT(named.size(), 1000u);
    EXPECT_EQ(own, named) << static_cast<int>(kind);
  }
}

TEST(FigureFonts, ThreadsDrawingAtOnceDrawWhatOneDraws) {
  const std::string svg = drawn(Kind::kSvg, true), png = drawn(Kind::kPng, true);
  std::vector<std::string> svgs(8), pngs(8);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      for (int round = 0; round < 5; ++round) {
        svgs[k] = drawn(Kind::kSvg, true);
        pngs[k] = drawn(Kind::kPng, true);
      }
    });
  for (std::thread& t : threads) t.join();
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(svgs[k], svg) << k;
    EXPECT_EQ(pngs[k], png) << k;
  }
  // Threads that ended hand their faces on: a second group draws the same again.
  std::vector<std::thread> again;
  for (size_t k = 0; k < 4; ++k) again.emplace_back([&, k] { svgs[k] = drawn(Kind::kSvg, true); });
  for (std::thread& t : again) t.join();
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(svgs[k], svg) << k;
}

}  // namespace
}  // namespace qfv
