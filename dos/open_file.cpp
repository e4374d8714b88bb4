#include "dos/open_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "dos/bios.h"
#include "io/record_file.h"
#include "io/unit.h"
#include "platform/dos_drives.h"

namespace qfv {

namespace {

// Characters before the first blank (the whole field when there is none).
int significantLength(const FileName& f) {
  for (int i = 0; i < static_cast<int>(FileName::size()); ++i)
    if (f[i] == ' ') return i;
  return static_cast<int>(FileName::size());
}

std::string significant(const FileName& f) {
  return std::string(f.view().substr(0, static_cast<size_t>(significantLength(f))));
}

// A drive letter as the DOS code computes it: letter - "A", lower case folded by
// subtracting 32; anything outside -1..58 is no drive.
int driveNumber(char c) {
  int v = static_cast<unsigned char>(c) - 'A';
  if (v >= 32) v -= 32;
  return (v < -1 || v > 58) ? -1 : v;
}

// Drops a leading "X:" from the field; the drive it named, or -1. A slash after the drive
// is that drive's root, not a host path.
int takeDrive(FileName& f) {
  if (f[1] != ':') return -1;
  int drive = driveNumber(f[0]);
  f = FileName(f.view().substr(2));
  if (f[0] == '/') f[0] = '\\';
  return drive;
}

std::string upperTrimmed(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ') continue;
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
  return out;
}

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Connects the bare name, resolved in the drives' current state, to the unit.
bool openOnUnit(const FileName& name, int unit, std::string_view form, std::string_view status) {
  if (unit <= 0) return false;
  std::string bare = significant(name);
  if (bare.empty()) return false;
  std::optional<std::string> host = dosDrives().resolve(bare);
  if (!host) return false;
  struct stat st {};
  bool there = ::stat(host->c_str(), &st) == 0;
  if (there && !S_ISREG(st.st_mode)) return false;  // a directory or a device is no file
  std::string s = upperTrimmed(status);
  bool existing = false;
  if (s == "OLD") {
    if (!there) return false;
    existing = true;
  } else if (s == "NEW") {
    if (there) return false;
  } else if (s == "UNKNOWN") {
    existing = there;
    // Replacing a read-only file would undo its protection: refused like a failed open.
    if (there && io::isReadOnlyFile(*host)) return false;
  } else {
    return false;
  }
  if (!existing && ::access(parentOf(*host).c_str(), W_OK) != 0) return false;
  std::string f = upperTrimmed(form);
  std::unique_ptr<io::Unit> u;
  if (f == "FORMATTED")
    u = std::make_unique<io::TextFileUnit>(*host, existing);
  else if (f == "UNFORMATTED")
    u = std::make_unique<io::RecordFileUnit>(*host, existing);
  else
    return false;
  io::connect(unit, std::move(u));
  return io::isConnected(unit);
}

}  // namespace

void changeDirectoryTo(const FileName& path, bool& failed) {
  failed = !changeDirectory(significantLength(path), path.c.data());
}

void currentDirectory(FileName& path) {
  char buffer[64];
  getCurrentDirectory(buffer);
  path = FileName(std::string("\\") + buffer);
}

bool fileMissing(const FileName& name) { return !fileExists(significantLength(name), name.c.data()); }

void openInDirectory(const FileName& directory, const FileName& name, bool& failed, int unit,
                     std::string_view form, std::string_view status) {
  failed = false;
  FileName d = directory;
  FileName n = name;
  int dDrive = takeDrive(d);
  int nDrive = takeDrive(n);

  // A name with a path brings its own directory; the given one is then ignored.
  int k = -1;
  for (int i = 0; i < significantLength(n); ++i)
    if (n[i] == '\\' || n[i] == '/') k = i;
  if (k >= 0) {
    std::string dir(n.view().substr(0, static_cast<size_t>(k) + 1));
    if (k > 0) dir[k] = ' ';
    d = FileName(dir);
    n = FileName(n.view().substr(static_cast<size_t>(k) + 1));
  }

  // Every move below is undone at the end, whatever happens: the user's drives stay put.
  const DosDrives saved = dosDrives();
  int32_t current = 0;
  getCurrentDrive(current);
  int32_t target = nDrive >= 0 ? nDrive : dDrive;
  if (target >= 0 && target != current) selectDrive(target);

  if (!d.blank()) {
    FileName here;
    currentDirectory(here);
    if (d != here) {
      bool cdFailed = false;
      changeDirectoryTo(d, cdFailed);
      if (cdFailed) {
        failed = true;
        dosDrives() = saved;
        return;
      }
    }
  }

  if (upperTrimmed(status) == "OLD" && fileMissing(n))
    failed = true;
  else
    failed = !openOnUnit(n, unit, form, status);
  dosDrives() = saved;
}

}  // namespace qfv
