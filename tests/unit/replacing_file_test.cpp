// A file written piece by piece by its own thread: the pieces arrive whole and in order (the
// writer's buffers filled again many times over); until the commit the old file stays, and an
// abandoned file leaves none.
#include "io/replacing_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace qfv::io {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Folder {
  fs::path dir = fs::temp_directory_path() / ("qfv-replacing-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(dir); }
  ~Folder() { fs::remove_all(dir); }
  size_t files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

// Pieces from a byte to a few hundred KB, many MB in all: every byte in its place, the old file
// kept until the commit.
TEST(ReplacingFile, PiecesOfEverySizeArriveWholeAndInOrder) {
  Folder f;
  const fs::path target = f.dir / "out.json";
  std::ofstream(target) << "old";
  std::mt19937 random(26);
  std::uniform_int_distribution<int> kind(0, 9), small(0, 300), large(300, 400000);
  std::string expected;
  ReplacingFile file;
  ASSERT_TRUE(file.open(target.string()));
  for (int k = 0; k < 400; ++k) {
    const int n = kind(random) < 7 ? small(random) : large(random);
    std::string piece(static_cast<size_t>(n), '\0');
    for (char& c : piece) c = static_cast<char>('a' + random() % 26);
    expected += piece;
    file.write(piece);
    if (k % 50 == 0) file.write(",\n");
    if (k % 50 == 0) expected += ",\n";
  }
  EXPECT_GT(expected.size(), size_t{10} << 20);
  EXPECT_EQ(contents(target), "old");
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(contents(target), expected);
  EXPECT_EQ(f.files(), 1u);
}

TEST(ReplacingFile, AnAbandonedFileLeavesTheOldOneAndNoOther) {
  Folder f;
  const fs::path target = f.dir / "out.csv";
  std::ofstream(target) << "kept";
  for (const bool destroyed : {false, true}) {
    ReplacingFile file;
    ASSERT_TRUE(file.open(target.string()));
    for (int k = 0; k < 100; ++k) file.write(std::string(100000, 'x'));
    if (!destroyed) {
      file.abandon();
      EXPECT_FALSE(file.commit());
    }
  }
  EXPECT_EQ(contents(target), "kept");
  EXPECT_EQ(f.files(), 1u);
}

}  // namespace
}  // namespace qfv::io
