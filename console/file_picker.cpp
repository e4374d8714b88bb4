// pickFile: the work area, the listing window over the screen, and the console fallback.
#include "working/working_session.h"
#include "console/file_picker.h"

#include <algorithm>

#include "console/file_picker_view.h"
#include "console/buf_array.h"
#include "state/state.h"
#include "io/unit.h"
#include "platform/dos_drives.h"
#include "platform/text_screen.h"

namespace qfv {

namespace {

using picker::kMaxMask;
using picker::kMaxPath;
using picker::kWorkAreaBytes;

// The memory pool of the listing component; each call installs its work area and puts the
// previous pool back when it returns.
struct Pool {
  void* base = nullptr;
  size_t bytes = 0;
};
Pool activePool;

class PoolScope {
 public:
  PoolScope(void* base, size_t bytes) : saved_(activePool) { activePool = {base, bytes}; }
  ~PoolScope() { activePool = saved_; }
  PoolScope(const PoolScope&) = delete;
  PoolScope& operator=(const PoolScope&) = delete;

 private:
  Pool saved_;
};

// The work area, given back on every way out.
class WorkArea {
 public:
  WorkArea() {
    int16_t op = 1;
    int32_t size = kWorkAreaBytes;
    BufArray(op, size, address_);
  }
  ~WorkArea() { release(); }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  void release() {
    if (!address_) return;
    int16_t op = 0;
    int32_t size = 0;
    BufArray(op, size, address_);
  }
  void* address() const { return address_; }

 private:
  void* address_ = nullptr;
};

std::string fromCounted(const std::string& counted, size_t limit) {
  if (counted.empty()) return {};
  size_t n = static_cast<unsigned char>(counted[0]);
  n = std::min({n, counted.size() - 1, limit});
  return counted.substr(1, n);
}

std::string toCounted(const std::string& text) {
  const std::string s = text.substr(0, static_cast<size_t>(kMaxPath));
  return std::string(1, static_cast<char>(s.size())) + s;
}

std::string trimmed(std::string s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// No room for the listing: ask for the name on the console.
void consoleFallback(int16_t& status, std::string& path) {
  io::writeRecord(consoleUnits.outputUnit, " No Room in Heap for the Directory routine ");
  io::writeRecord(consoleUnits.outputUnit, " Enter Filename : ", false);
  std::string line;
  if (!io::readRecord(consoleUnits.inputUnit, line) || (!line.empty() && line[0] == 27)) line.clear();
  line = trimmed(line.substr(0, static_cast<size_t>(kMaxMask)));
  status = line.empty() ? 1 : 0;
  path = toCounted(line);
}

// The current directory of the current drive, where a mask without a drive starts.
std::string currentDriveDirectory() {
  const int drive = dosDrives().currentDrive();
  std::string dir{static_cast<char>('A' + drive), ':', '\\'};
  const std::string cwd = dosDrives().currentDirectory(drive);
  if (!cwd.empty()) dir += cwd + "\\";
  return dir;
}

}  // namespace

void pickFile(const std::string& mask, int16_t& status, std::string& path) {
  const std::string m = fromCounted(mask, static_cast<size_t>(kMaxMask));
  WorkArea area;
  if (!area.address()) {
    consoleFallback(status, path);
    return;
  }
  PoolScope pool(area.address(), static_cast<size_t>(kWorkAreaBytes));
  TextWindow window;
  if (!window.open(0, TextScreen::kRows - 1)) {
    // Without a save of the screen the window cannot be shown.
    area.release();
    consoleFallback(status, path);
    return;
  }
  const auto start = picker::resolveMask(m, currentDriveDirectory(), "*.*", picker::driveCurrentDirectory);
  if (!start) {
    // Say why nothing is listed: the drive's folder is missing or cannot be used.
    picker::showMessage("  Directory cannot be read  ", m + "  - no such drive or folder");
    status = 99;
    return;
  }
  picker::EntryList list;
  picker::Picker listing(list, window);
  std::string chosen;
  status = listing.run(*start, chosen);
  window.close();
  path = toCounted(status == 0 ? chosen : std::string());
}

void pickFilePlain(const std::string& mask, int16_t& status, std::string& path) {
  const std::string m = mask.substr(0, static_cast<size_t>(kMaxMask));
  std::string counted;
  pickFile(std::string(1, static_cast<char>(m.size())) + m, status, counted);
  if (status != 99) path = fromCounted(counted, static_cast<size_t>(kMaxPath));
}

}  // namespace qfv
