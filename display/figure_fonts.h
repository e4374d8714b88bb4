#pragma once
// The figures' text fonts. Cairo shares one font (and its lock) among all the threads that
// name the same family, so figures drawn at once waited for each other's glyphs; here each
// thread draws with faces of its own, made from the one choice Cairo would make for the
// family: the font resolved at its first use in the process, with that use's size and the
// options of its surface. A figure's bytes are thus those the family named directly gives.
#include <cairo.h>

namespace qfv {

// Makes the family in the given weight and size the font cr draws its text with. Called just
// before the text is measured or drawn, as the first use decides the font chosen.
void useFigureFont(cairo_t* cr, const char* family, bool bold, double size);

}  // namespace qfv
