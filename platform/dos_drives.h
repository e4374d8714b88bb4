#pragma once
// DOS drives and names on a Linux file system. Names keep their DOS form in the program
// ("C:\QFV\TM", "SUB\X.ASC"); this table resolves them to host paths. Drive letters map to
// host directories (QFV_DRIVE_A .. QFV_DRIVE_Z, else the directory the program started in);
// each drive has a current directory (DOS form, starting at its root). The process's own
// working directory is never changed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qfv {

class DosDrives {
 public:
  // Reads the QFV_DRIVE_x settings; startDir is the directory for drives without a setting.
  void reset(const std::string& startDir);
  // A machine's start on the same map: every drive at its root, C: the current drive.
  void restart();
  int currentDrive() const { return current_; }  // 0 = A
  bool selectDrive(int drive);                      // false when out of range
  static constexpr int kDriveCount = 26;
  // Current directory of a drive (-1: the current drive) without drive and leading
  // backslash, as DOS function 47h gives it ("" for the root).
  std::string currentDirectory(int drive = -1) const;
  // DOS function 3Bh: changes the current directory of the drive named in path (or of the
  // current drive). False when the directory does not exist.
  bool changeDirectory(std::string_view dosPath);
  // Host path for a DOS name. Existing components are found whatever their case; missing
  // ones keep the case given. A name starting with "/" is already a host path. With
  // mustExist the result is empty when the file or directory does not exist.
  std::optional<std::string> resolve(std::string_view dosName, bool mustExist = false) const;
  // Host directory of a drive's root.
  std::string driveRoot(int drive) const;

 private:
  bool locate(std::string_view name, int& drive, std::string& base, std::vector<std::string>& parts,
              bool& hostPath) const;

  std::string roots_[kDriveCount];
  std::string cwd_[kDriveCount];  // DOS form, no leading backslash; or a host path ("/...")
  int current_ = 2;               // C:
};

DosDrives& dosDrives();

}  // namespace qfv
