#pragma once
// Test support: a temporary working directory that the DOS drives point at, with an
// optional profile, removed again at the end of the test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_drives.h"
#include "dialogs/working_forms.h"

namespace qfv::test {

class Workspace {
 public:
  Workspace() {
    char pattern[] = "/tmp/qfv-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    dosDrives().reset(dir_);
  }
  ~Workspace() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

  // A profile with the default options and the given option overrides (number, value).
  void writeProfile(const std::vector<std::pair<int, int>>& overrides = {},
                    const std::string& spectrumDir = "A:", const std::string& tmatrixDir = "C:\\QFV\\TM") const {
    int values[21] = {0, 1, 0, 0, 0, 1, 195, 91200, 580013, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 14};
    for (auto [n, v] : overrides) values[n] = v;
    std::string text;
    char line[32];
    for (int n = 1; n <= 20; ++n) {
      std::snprintf(line, sizeof line, "%7d\r\n", values[n]);
      text += line;
    }
    auto pad = [](std::string s, size_t n) {
      s.resize(n, ' ');
      return s;
    };
    text += pad(spectrumDir, 64) + "\r\n" + pad(tmatrixDir, 64) + "\r\n" + pad("EPIF", 64) + "\r\n";
    write("QFV.PIF", text);
  }

 private:
  std::string dir_;
};

}  // namespace qfv::test
