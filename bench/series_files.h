#pragma once
// What a benchmark's series of spectrum files shares: a folder of its own removed at exit, the
// demo profile's options without the stop question, and whole files written at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace qfv::bench {

inline void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The demo profile's options, without the stop question.
inline std::string profileText() {
  const int values[21] = {0, 0, 0, 0, 0, 1, 195, 91200, 580013, 1, 0, 0, 0, 1, 0, 1, -8, 0, 0, 0, 14};
  std::string text;
  char line[32];
  for (int n = 1; n <= 20; ++n) {
    std::snprintf(line, sizeof line, "%7d\r\n", values[n]);
    text += line;
  }
  for (const char* s : {"C:\\SPECTRA", "C:\\TM", "EPIF"}) text += std::string(s) + std::string(64 - std::strlen(s), ' ') + "\r\n";
  return text;
}

// A new folder from the pattern (its last six characters XXXXXX), removed when this goes.
class SeriesFolder {
 public:
  explicit SeriesFolder(std::string pattern) {
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("series folder");
      std::exit(1);
    }
    path_ = pattern;
  }
  ~SeriesFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  SeriesFolder(const SeriesFolder&) = delete;
  SeriesFolder& operator=(const SeriesFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qfv::bench
