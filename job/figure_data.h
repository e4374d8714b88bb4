#pragma once
// A figure's data in a file (CBOR), for figures drawn after the fits that made them.
#include <string>

#include "display/plot_file.h"

namespace qfv::batch {

bool saveFigureData(const Figure& figure, const std::string& path, std::string& error);
bool loadFigureData(const std::string& path, Figure& figure);

}  // namespace qfv::batch
