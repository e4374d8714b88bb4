// Drive and directory services over the DOS-name layer.
#include <algorithm>
#include <cstring>
#include <string>

#include "dos/bios.h"
#include "platform/dos_drives.h"

namespace qfv {

namespace {

// The first length characters of a name, as DOS gets them in its zero-terminated buffer.
std::string significant(int length, const char* name) {
  std::string s;
  if (!name) return s;
  for (int i = 0; i < length && name[i] != '\0'; ++i) s.push_back(name[i]);
  return s;
}

}  // namespace

bool fileExists(int length, const char* name) {
  std::string s = significant(length, name);
  return !s.empty() && dosDrives().resolve(s, true).has_value();
}

void selectDrive(int32_t& drive) {
  dosDrives().selectDrive(drive);
  drive = DosDrives::kDriveCount;
}

bool changeDirectory(int length, const char* path) {
  return dosDrives().changeDirectory(significant(length, path));
}

void getCurrentDirectory(char buffer[64]) {
  std::string cwd = dosDrives().currentDirectory();
  size_t n = std::min<size_t>(cwd.size(), 63);
  std::memcpy(buffer, cwd.data(), n);
  buffer[n] = '\0';
}

void getCurrentDrive(int32_t& drive) { drive = dosDrives().currentDrive(); }

}  // namespace qfv
