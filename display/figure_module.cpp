// The entry point of the figure module; built into the module only, never into the program.
#include "display/figure_module.h"
#include "display/series_figure.h"

extern "C" __attribute__((visibility("default"))) int qfvWriteFigureFiles(const qfv::Figure* figure, const char* path,
                                                                          std::string* error,
                                                                          const qfv::FigureFormats* formats) {
  return qfv::writeFigureFiles(*figure, path, *error, *formats) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int qfvWriteSeriesFigureFiles(const qfv::SeriesFigure* figure,
                                                                                const char* path, std::string* error,
                                                                                const qfv::FigureFormats* formats) {
  return qfv::writeSeriesFigureFiles(*figure, path, *error, *formats) ? 1 : 0;
}
