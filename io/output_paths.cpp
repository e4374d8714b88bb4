#include "io/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "io/unit.h"

namespace qfv::io {

namespace {

namespace fs = std::filesystem;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

bool identityOf(const std::string& path, Identity& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

bool endsWithIgnoringCase(const std::string& s, const std::string& end) {
  if (s.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) !=
        std::tolower(static_cast<unsigned char>(end[i])))
      return false;
  return true;
}

// The folder a new file of path goes into (links to the file followed, as its save does).
std::string folderOf(const std::string& path) {
  std::error_code ec;
  fs::path p(path);
  if (fs::is_symlink(p, ec)) {
    const fs::path target = fs::read_symlink(p, ec);
    if (!ec) p = target.is_absolute() ? target : p.parent_path() / target;
  }
  const fs::path parent = p.parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Why the folder output cannot be written, or empty: the folder itself, or the nearest
// folder above it that is there (where it will be made).
std::string folderProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (::access(path.c_str(), W_OK | X_OK) != 0) return std::string("may not be changed (") + std::strerror(errno) + ")";
    return {};
  }
  std::error_code ec;
  fs::path above = fs::absolute(fs::path(path), ec).parent_path();
  while (!above.empty() && !fs::exists(above, ec) && above != above.root_path()) above = above.parent_path();
  struct stat up {};
  if (::stat(above.c_str(), &up) != 0 || !S_ISDIR(up.st_mode)) return "cannot be made: " + above.string() + " is not a folder";
  if (::access(above.c_str(), W_OK | X_OK) != 0)
    return "cannot be made: " + above.string() + " may not be changed (" + std::strerror(errno) + ")";
  return {};
}

// Why the file output cannot be written, or empty: the file itself, then its folder (made
// when missing).
std::string fileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a plain file";
    if (isReadOnlyFile(path)) return "it is read-only";
  }
  const std::string folder = folderOf(path);
  const std::string why = folderProblem(folder);
  return why.empty() ? why : "its folder " + folder + " " + why;
}

// The absolute name with links and dots resolved as far as the path exists.
fs::path canonical(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

}  // namespace

std::string checkPlannedOutputs(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& outputs,
                                bool force) {
  std::vector<std::pair<Identity, const std::string*>> read;
  for (const std::string& in : inputs) {
    Identity id;
    if (!in.empty() && identityOf(in, id)) read.push_back({id, &in});
  }
  for (size_t k = 0; k < outputs.size(); ++k) {
    const PlannedOutput& o = outputs[k];
    if (o.path.empty()) continue;
    const std::string head = o.option + " " + o.path + ": cannot be written: ";
    Identity id;
    const bool exists = identityOf(o.path, id);
    if (exists)
      for (const auto& [inId, name] : read)
        if (inId == id) return head + "it is an input of the run (" + *name + "); no output is written over an input";
    if (!o.folder && !o.extension.empty() && !force && !endsWithIgnoringCase(o.path, o.extension))
      return head + "the name does not end in " + o.extension + " (--force writes it all the same)";
    for (size_t j = 0; j < k; ++j) {
      const PlannedOutput& other = outputs[j];
      if (other.path.empty()) continue;
      Identity otherId;
      const bool same = exists ? identityOf(other.path, otherId) && otherId == id : canonical(other.path) == canonical(o.path);
      if (same) return head + "it is the same as " + other.option + " " + other.path + "; each output needs a name of its own";
    }
    const std::string why = o.folder ? (folderProblem(o.path).empty() ? "" : "it " + folderProblem(o.path)) : fileProblem(o.path);
    if (!why.empty()) return head + why;
  }
  return {};
}

std::string checkFolderFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& names,
                             const std::vector<FolderFiles>& folders) {
  std::vector<std::pair<Identity, const std::string*>> read;
  for (const std::string& in : inputs) {
    Identity id;
    if (!in.empty() && identityOf(in, id)) read.push_back({id, &in});
  }
  if (read.empty()) return {};
  for (const FolderFiles& f : folders) {
    if (f.folder.empty() || f.endings.empty()) continue;
    std::unordered_set<std::string> planned;
    planned.reserve(names.size() * f.endings.size());
    for (const std::string& name : names)
      for (const std::string& ending : f.endings) planned.insert(name + ending);
    std::error_code ec;
    for (fs::directory_iterator it(f.folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      if (!planned.count(file)) continue;
      Identity id;
      if (!identityOf(it->path().string(), id)) continue;
      for (const auto& [inId, input] : read)
        if (inId == id)
          return f.option + " " + f.folder + ": cannot be written: its " + file + " is an input of the run (" + *input +
                 "); no output is written over an input";
    }
  }
  return {};
}

}  // namespace qfv::io
