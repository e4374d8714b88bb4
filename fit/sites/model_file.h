#pragma once
// The model file: a TOML text naming a background and any number of sites, each value a start
// value that may be fixed, bounded or tied to another value.
#include <string>
#include <string_view>

#include "fit/sites/site_model.h"

namespace qfv::sites {

struct ModelRead {
  bool ok = false;
  int line = 0;  // where the problem is (0: the file as a whole)
  std::string message;
  SiteModel model;
};

// Reads and checks the text; a model that is not ok holds nothing to fit.
ModelRead readModelText(std::string_view text);

}  // namespace qfv::sites
