#pragma once
// The figure drawing is a module of its own beside the program, opened on the first figure,
// so that Cairo and the libraries it pulls in load only when figures are asked for.
#include <string>

#include "display/plot_file.h"

namespace qfv {

constexpr const char* kFigureModuleName = "libqfvfigures.so";
constexpr const char* kFigureEntryName = "qfvWriteFigureFiles";

extern "C" {
// The module's entry point, writeFigureFiles behind an unmangled name: 1 when every file
// asked for was written, else 0 with *error saying which file and why.
using FigureEntry = int (*)(const Figure* figure, const char* path, std::string* error, const FigureFormats* formats);
}

// writeFigureFiles through the module, loaded on the first call; when the module cannot be
// loaded, error names it and says why.
bool writeFigureFilesFromModule(const Figure& figure, const std::string& path, std::string& error,
                                const FigureFormats& formats = {});

}  // namespace qfv
