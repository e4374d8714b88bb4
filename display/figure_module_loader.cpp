#include <dlfcn.h>
#include <langinfo.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <mutex>

#include "display/figure_module.h"
#include "display/series_figure.h"

namespace qfv {
namespace {

using SeriesEntry = int (*)(const SeriesFigure*, const char*, std::string*, const FigureFormats*);

struct LoadedModule {
  FigureEntry entry = nullptr;
  SeriesEntry series = nullptr;
  std::string problem;  // why it could not be loaded
};

// The folder of the running program, with its final slash; empty when it cannot be read.
std::string programFolder() {
  std::string exe(static_cast<size_t>(PATH_MAX), '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n <= 0 || static_cast<size_t>(n) >= exe.size()) return {};
  exe.resize(static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

LoadedModule load() {
  LoadedModule m;
  const std::string folder = programFolder();
  if (folder.empty()) {
    m.problem = std::string("figures need the module ") + kFigureModuleName + " beside the program, whose path is unknown";
    return m;
  }
  const std::string path = folder + kFigureModuleName;
  // Every symbol now, so that a module of another build fails here and not in mid-figure.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) {
    m.entry = reinterpret_cast<FigureEntry>(::dlsym(handle, kFigureEntryName));
    m.series = reinterpret_cast<SeriesEntry>(::dlsym(handle, "qfvWriteSeriesFigureFiles"));
  }
  if (m.entry == nullptr || m.series == nullptr) {
    m.entry = nullptr;
    m.series = nullptr;
    const char* why = ::dlerror();
    m.problem = std::string("figures need the module beside the program, which cannot be loaded: ") +
                (why != nullptr ? why : path + ": no entry point");
  }
  return m;
}

const LoadedModule& loadedModule() {
  static std::once_flag once;
  static LoadedModule module;
  std::call_once(once, [] { module = load(); });
  return module;
}

}  // namespace

bool writeSeriesFigureFilesFromModule(const SeriesFigure& figure, const std::string& path, std::string& error,
                                      const FigureFormats& formats) {
  const LoadedModule& module = loadedModule();
  if (module.series == nullptr) {
    error = module.problem;
    return false;
  }
  return module.series(&figure, path.c_str(), &error, &formats) == 1;
}

bool writeFigureFilesFromModule(const Figure& figure, const std::string& path, std::string& error,
                                const FigureFormats& formats) {
  const LoadedModule& module = loadedModule();
  if (module.entry == nullptr) {
    error = module.problem;
    return false;
  }
  return module.entry(&figure, path.c_str(), &error, &formats) == 1;
}

}  // namespace qfv

// Cairo asks the C library's localeconv() for the decimal point before each number of a
// vector figure, and the C library answers in one static record that every call rewrites:
// figures drawn at once fought over that memory. The program (which exports this) answers
// from a copy each thread keeps, taken again whenever its numeric or monetary locale changes.
extern "C" struct lconv* localeconv() noexcept {
  using Answer = struct lconv* (*)();
  static const Answer library = reinterpret_cast<Answer>(::dlsym(RTLD_NEXT, "localeconv"));
  struct Kept {
    struct lconv copy {};
    const char* numeric = nullptr;   // the locale data the copy was taken from
    const char* monetary = nullptr;
  };
  thread_local Kept kept;
  const char* numeric = ::nl_langinfo(RADIXCHAR);
  const char* monetary = ::nl_langinfo(MON_DECIMAL_POINT);
  if (library == nullptr) return nullptr;
  if (kept.numeric != numeric || kept.monetary != monetary) {
    static std::mutex taking;
    std::lock_guard<std::mutex> hold(taking);
    kept.copy = *library();
    kept.numeric = numeric;
    kept.monetary = monetary;
  }
  return &kept.copy;
}
