/*
 * Builds a throw-away directory tree and points the DOS drives into it through the QFV_DRIVE_
 * variables. The constructor saves and clears all 26 variables before it sets the requested
 * letters, so settings from outside cannot leak into a test. The destructor deletes the tree, puts
 * the variables back and resets the drives to the current directory.
 */
#include "tests/support/temp_tree.h"
#include "dialogs/working_forms.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/dos_drives.h"

namespace qfv::test {

namespace {
// Drive 0 is A, so 2 gives QFV_DRIVE_C; letters passed to the constructor must be capitals.
std::string driveVar(int d) { return std::string("QFV_DRIVE_") + static_cast<char>('A' + d); }
}  // namespace

TempTree::TempTree(std::initializer_list<std::pair<char, std::string>> driveDirs) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/qfv-tree-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
  root_ = pattern;
  for (int d = 0; d < 26; ++d) {
    const char* v = std::getenv(driveVar(d).c_str());
    // Tells an unset variable from one set to an empty string, which savedEnv_ alone could not.
    hadEnv_[d] = v != nullptr;
    if (v) savedEnv_[d] = v;
    ::unsetenv(driveVar(d).c_str());
  }
  for (const auto& [letter, dir] : driveDirs) {
    makeDir(dir);
    ::setenv(driveVar(letter - 'A').c_str(), path(dir).c_str(), 1);
  }
  dosDrives().reset(root_);
}

TempTree::~TempTree() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
  for (int d = 0; d < 26; ++d) {
    if (hadEnv_[d])
      ::setenv(driveVar(d).c_str(), savedEnv_[d].c_str(), 1);
    else
      ::unsetenv(driveVar(d).c_str());
  }
  dosDrives().reset(std::filesystem::current_path().string());
}

void TempTree::writeFile(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path p(path(relative));
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

void TempTree::makeDir(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }

bool TempTree::exists(const std::string& relative) const { return std::filesystem::exists(path(relative)); }

std::string TempTree::readFile(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qfv::test
