#pragma once
// Test support: a temporary directory tree that the DOS drives point into. Every drive
// without a setting is the tree's root (the "start directory"); settings map letters to
// subdirectories. The tree, the environment and the drives are restored afterwards.
#include <initializer_list>
#include <string>
#include <utility>

namespace qfv::test {

class TempTree {
 public:
  explicit TempTree(std::initializer_list<std::pair<char, std::string>> driveDirs = {});
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  // Creates the file (and its directories) with the given bytes.
  void writeFile(const std::string& relative, const std::string& bytes) const;
  void makeDir(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // The file's bytes, or "<missing>".
  std::string readFile(const std::string& relative) const;

 private:
  std::string root_;
  std::string savedEnv_[26];
  bool hadEnv_[26] = {};
};

}  // namespace qfv::test
