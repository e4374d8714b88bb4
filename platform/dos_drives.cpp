#include "platform/dos_drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qfv {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The components of a path, split at either separator; empty ones are dropped.
std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
  }
  return parts;
}

// Applies "." and ".." lexically; ".." at the root stays at the root, as DOS does.
void appendNormalised(std::vector<std::string>& parts, const std::vector<std::string>& more) {
  for (const std::string& p : more) {
    if (p == ".") continue;
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
}

std::string joinHost(const std::string& base, const std::string& name) {
  return base == "/" ? "/" + name : base + "/" + name;
}

bool exists(const std::string& path, bool* directory = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (directory) *directory = S_ISDIR(st.st_mode);
  return true;
}

// The entry of dir that is called name: the exact name when it exists, else the first
// entry (in name order) that differs only in case.
std::optional<std::string> findEntry(const std::string& dir, const std::string& name) {
  if (exists(joinHost(dir, name))) return name;
  std::error_code ec;
  std::vector<std::string> matches;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (sameIgnoringCase(entry, name)) matches.push_back(entry);
  }
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? std::string("/") : path;
}

std::string processDirectory() {
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size())) return buf.data();
  return ".";
}

// Looks the components up below base, replacing each found one by its name on disk.
// False when some component does not exist; the rest keep the case they were given.
bool lookUp(const std::string& base, std::vector<std::string>& parts, std::string& path,
                   bool& directory) {
  path = base;
  directory = false;
  if (!exists(base, &directory)) return false;
  bool found = true;
  for (std::string& p : parts) {
    if (found) {
      std::optional<std::string> entry = directory ? findEntry(path, p) : std::nullopt;
      if (entry) {
        p = *entry;
        path = joinHost(path, p);
        exists(path, &directory);
        continue;
      }
      found = false;
      directory = false;
    }
    path = joinHost(path, p);
  }
  return found;
}

}  // namespace

void DosDrives::reset(const std::string& startDir) {
  std::string start = withoutTrailingSlashes(startDir);
  for (int d = 0; d < kDriveCount; ++d) {
    std::string var = std::string("QFV_DRIVE_") + static_cast<char>('A' + d);
    const char* value = std::getenv(var.c_str());
    std::string root = (value && *value) ? std::string(value) : start;
    if (root[0] != '/') root = joinHost(start, root);
    roots_[d] = withoutTrailingSlashes(root);
  }
  restart();
}

void DosDrives::restart() {
  for (std::string& cwd : cwd_) cwd.clear();
  current_ = 2;
}

bool DosDrives::selectDrive(int drive) {
  if (drive < 0 || drive >= kDriveCount) return false;
  current_ = drive;
  return true;
}

std::string DosDrives::currentDirectory(int drive) const {
  if (drive < 0 || drive >= kDriveCount) drive = current_;
  return cwd_[drive];
}

std::string DosDrives::driveRoot(int drive) const {
  if (drive < 0 || drive >= kDriveCount) drive = current_;
  return roots_[drive];
}

// Where a name points: the host directory the walk starts from and the normalised
// components below it. False for a name the layer cannot take.
bool DosDrives::locate(std::string_view name, int& drive, std::string& base,
                       std::vector<std::string>& parts, bool& hostPath) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  parts.clear();
  hostPath = false;
  drive = current_;
  if (name[0] == '/') {
    hostPath = true;
    base = "/";
    appendNormalised(parts, splitComponents(name));
    return true;
  }
  if (name.size() >= 2 && name[1] == ':') {
    char up = name[0] >= 'a' && name[0] <= 'z' ? static_cast<char>(name[0] - 32) : name[0];
    if (up >= 'A' && up <= 'Z') {
      drive = up - 'A';
      name.remove_prefix(2);
    }
  }
  base = roots_[drive];
  if (name.empty() || !isSeparator(name[0])) {
    const std::string& cwd = cwd_[drive];
    if (!cwd.empty() && cwd[0] == '/') {
      hostPath = true;
      base = "/";
    }
    appendNormalised(parts, splitComponents(cwd));
  }
  appendNormalised(parts, splitComponents(name));
  return true;
}

bool DosDrives::changeDirectory(std::string_view dosPath) {
  int drive = 0;
  std::string base;
  std::vector<std::string> parts;
  bool hostPath = false;
  if (!locate(dosPath, drive, base, parts, hostPath)) return false;
  // "C:" alone names no directory to change to.
  std::string_view rest = dosPath;
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  if (rest.size() == 2 && rest[1] == ':') return false;
  std::string path;
  bool directory = false;
  if (!lookUp(base, parts, path, directory) || !directory) return false;
  std::string cwd;
  for (const std::string& p : parts) {
    if (hostPath) {
      cwd += "/" + p;
    } else {
      if (!cwd.empty()) cwd += '\\';
      cwd += p;
    }
  }
  if (hostPath && cwd.empty()) cwd = "/";
  cwd_[drive] = cwd;
  return true;
}

std::optional<std::string> DosDrives::resolve(std::string_view dosName, bool mustExist) const {
  int drive = 0;
  std::string base;
  std::vector<std::string> parts;
  bool hostPath = false;
  if (!locate(dosName, drive, base, parts, hostPath)) return std::nullopt;
  std::string path;
  bool directory = false;
  bool found = lookUp(base, parts, path, directory);
  if (mustExist && !found) return std::nullopt;
  return path;
}

DosDrives& dosDrives() {
  static DosDrives drives = [] {
    DosDrives d;
    d.reset(processDirectory());
    return d;
  }();
  return drives;
}

}  // namespace qfv
