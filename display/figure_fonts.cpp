#include "display/figure_fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fcfreetype.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace qfv {

namespace {

// The font a family in a weight resolves to, decided once for the process.
struct Choice {
  std::string family;
  bool bold = false;
  FcPattern* resolved = nullptr;  // null: nothing found, the family is named to Cairo as it is
};

// One thread's faces: a FreeType library of its own, and a Cairo face for each choice. A set
// is handed from a thread that ends to the next that starts, never used by two at once.
struct FaceSet {
  FT_Library library = nullptr;
  struct Made {
    const Choice* choice;
    FT_Face face;
    cairo_font_face_t* cairoFace;
  };
  std::vector<Made> made;
};

struct Fonts {
  std::mutex lock;
  std::vector<Choice*> choices;
  std::vector<FaceSet*> sets;  // every set made
  std::vector<FaceSet*> idle;  // sets of threads that ended
  bool released = false;
};

// Never destroyed: threads may still draw while the process ends.
Fonts& fonts() {
  static Fonts* f = new Fonts;
  return *f;
}

// The faces go before Cairo's static data and the font configuration are released at exit,
// so that leak checks see only what the program itself failed to free.
void releaseAll() {
  Fonts& f = fonts();
  {
    std::lock_guard<std::mutex> hold(f.lock);
    f.released = true;
    for (FaceSet* s : f.sets)
      for (FaceSet::Made& m : s->made) cairo_font_face_destroy(m.cairoFace);
  }
  cairo_debug_reset_static_data();
  std::lock_guard<std::mutex> hold(f.lock);
  for (FaceSet* s : f.sets) {
    for (FaceSet::Made& m : s->made) FT_Done_Face(m.face);
    s->made.clear();
    if (s->library) FT_Done_FreeType(s->library);
    s->library = nullptr;
  }
  for (Choice* c : f.choices)
    if (c->resolved) FcPatternDestroy(c->resolved);
  f.choices.clear();
  FcFini();
}

struct Holder {
  FaceSet* set = nullptr;
  ~Holder() {
    if (!set) return;
    Fonts& f = fonts();
    std::lock_guard<std::mutex> hold(f.lock);
    f.idle.push_back(set);
  }
};

FaceSet& threadSet() {
  // Static TLS: the module is opened at run time, and the leak checker's scan of a thread
  // misreads a dynamically loaded module's dynamic TLS (it crashed at the program's exit).
  __attribute__((tls_model("initial-exec"))) thread_local Holder holder;
  if (!holder.set) {
    Fonts& f = fonts();
    std::lock_guard<std::mutex> hold(f.lock);
    if (!f.idle.empty()) {
      holder.set = f.idle.back();
      f.idle.pop_back();
    } else {
      holder.set = new FaceSet;
      f.sets.push_back(holder.set);
    }
  }
  return *holder.set;
}

// The y scale Cairo gives FreeType for text drawn with cr: of the font matrix in device space.
double pixelSize(cairo_t* cr) {
  cairo_matrix_t font, ctm, scale;
  cairo_get_font_matrix(cr, &font);
  cairo_get_matrix(cr, &ctm);
  double deviceX = 1.0, deviceY = 1.0;
  cairo_surface_get_device_scale(cairo_get_target(cr), &deviceX, &deviceY);
  cairo_matrix_t device;
  cairo_matrix_init_scale(&device, deviceX, deviceY);
  cairo_matrix_multiply(&ctm, &ctm, &device);
  ctm.x0 = ctm.y0 = 0.0;
  cairo_matrix_multiply(&scale, &font, &ctm);
  const double det = std::fabs(scale.xx * scale.yy - scale.yx * scale.xy);
  const double major = std::hypot(scale.xx, scale.yx);
  const double y = major > 0.0 ? det / major : 0.0;
  return y < 1.0 ? 1.0 : y;
}

// The family resolved as Cairo resolves a family named to it: slant, weight and size, the
// configuration's substitutions, the surface's font options, the defaults, the best match.
FcPattern* resolve(cairo_t* cr, const char* family, bool bold) {
  FcPattern* p = FcPatternCreate();
  if (!p) return nullptr;
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
  FcPatternAddDouble(p, FC_PIXEL_SIZE, pixelSize(cr));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_t* drawn = cairo_font_options_create();
  cairo_surface_get_font_options(cairo_get_target(cr), options);
  cairo_get_font_options(cr, drawn);
  cairo_font_options_merge(options, drawn);
  cairo_ft_font_options_substitute(options, p);
  cairo_font_options_destroy(drawn);
  cairo_font_options_destroy(options);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  if (!match) return nullptr;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    FcPatternDestroy(match);
    return nullptr;
  }
  return match;
}

const Choice* choiceFor(cairo_t* cr, const char* family, bool bold) {
  Fonts& f = fonts();
  std::lock_guard<std::mutex> hold(f.lock);
  if (f.released) return nullptr;
  for (const Choice* c : f.choices)
    if (c->bold == bold && c->family == family) return c;
  static const bool registered = std::atexit(releaseAll) == 0;
  (void)registered;
  Choice* c = new Choice{family, bold, resolve(cr, family, bold)};
  f.choices.push_back(c);
  return c;
}

// This thread's face for a choice; null when none can be made.
cairo_font_face_t* faceFor(const Choice& choice) {
  FaceSet& s = threadSet();
  for (const FaceSet::Made& m : s.made)
    if (m.choice == &choice) return m.cairoFace;
  if (!s.library && FT_Init_FreeType(&s.library) != 0) {
    s.library = nullptr;
    return nullptr;
  }
  FcChar8* file = nullptr;
  int index = 0;
  FcPatternGetString(choice.resolved, FC_FILE, 0, &file);
  FcPatternGetInteger(choice.resolved, FC_INDEX, 0, &index);
  FT_Face face = nullptr;
  if (FT_New_Face(s.library, reinterpret_cast<const char*>(file), index, &face) != 0) return nullptr;
  // The chosen font with its options, on this thread's own face.
  FcPattern* own = FcPatternDuplicate(choice.resolved);
  FcPatternDel(own, FC_FT_FACE);
  FcPatternAddFTFace(own, FC_FT_FACE, face);
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_pattern(own);
  FcPatternDestroy(own);
  if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairoFace);
    FT_Done_Face(face);
    return nullptr;
  }
  s.made.push_back({&choice, face, cairoFace});
  return cairoFace;
}

// This thread's face for the family made before, without a lock.
cairo_font_face_t* madeBefore(const char* family, bool bold) {
  for (const FaceSet::Made& m : threadSet().made)
    if (m.choice->bold == bold && m.choice->family == family) return m.cairoFace;
  return nullptr;
}

}  // namespace

void useFigureFont(cairo_t* cr, const char* family, bool bold, double size) {
  // The size first: the first use's size takes part in the choice.
  cairo_set_font_size(cr, size);
  cairo_font_face_t* face = madeBefore(family, bold);
  if (!face) {
    const Choice* choice = choiceFor(cr, family, bold);
    face = choice && choice->resolved ? faceFor(*choice) : nullptr;
  }
  if (face) {
    cairo_set_font_face(cr, face);
  } else {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  }
  cairo_set_font_size(cr, size);
}

}  // namespace qfv
