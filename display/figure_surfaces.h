#pragma once
// The figure module's one way to files: a drawing routine run on an SVG, a PDF and a PNG surface
// of the page's size as the formats ask, each file put in place whole or not at all.
#include <cairo.h>

#include <functional>
#include <string>

#include "display/plot_file.h"

namespace qfv {

// draw(surface, scale) draws the page in points times scale. On failure error names the file.
bool writeDrawnFiles(const FigurePage& page, const std::string& title, const std::string& path, std::string& error,
                     const FigureFormats& formats, const std::function<void(cairo_surface_t*, double)>& draw);

}  // namespace qfv
