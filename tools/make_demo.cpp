// Writes the demo spectra of examples/demo/SPECTRA. The committed files are its output:
//   cmake --build build --target make_demo && build/make_demo examples/demo/SPECTRA
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/demo_spectra.h"
#include "dialogs/working_forms.h"

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "examples/demo/SPECTRA";
  for (const qfv::demo::DemoFile& file : qfv::demo::demoFiles()) {
    const std::string path = dir + "/" + file.name;
    std::ofstream out(path, std::ios::binary);
    out << file.bytes;
    if (!out) {
      std::fprintf(stderr, "make_demo: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
