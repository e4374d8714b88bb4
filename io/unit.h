#pragma once
// Fortran-style units: numbered connections to the console, text files and record files.
// Unit 0 is the console. Other units are connected by the file-opening layer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qfv::io {

class Unit {
 public:
  virtual ~Unit() = default;
  // Formatted write of one record. With advance false the record stays open and the next
  // write is appended to it (no carriage control taken from it). False on a write error.
  virtual bool writeRecord(std::string_view record, bool advance) = 0;
  // Formatted read of one record, without its line end. False at end of file or on error.
  virtual bool readRecord(std::string& record) = 0;
  // Unformatted sequential records (only record-file units support them).
  virtual bool writeBinaryRecord(const std::vector<uint8_t>&) { return false; }
  virtual bool readBinaryRecord(std::vector<uint8_t>&) { return false; }
  // Ends the connection; false when written data could not be committed to its file.
  virtual bool close() { return true; }
};

constexpr int kConsole = 0;

// Connects unit n, closing whatever it was connected to before.
void connect(int n, std::unique_ptr<Unit> unit);
// The unit connected as n; the console for 0; nullptr when n is not connected.
Unit* unit(int n);
// Closes unit n (no-op when not connected); the console cannot be closed. False when the
// unit's data could not be committed.
bool close(int n);
bool isConnected(int n);
// Disconnects every unit but the console (start-up and tests).
void closeAll();

bool writeRecord(int n, std::string_view record, bool advance = true);
bool readRecord(int n, std::string& record);

// Console unit: teletype output with carriage control taken from the first character of
// each record (" " new line, "0" two, "1" new page, "+" carriage return alone), applied
// before the record; input echoed as DOS buffered input does (Backspace erases, ENTER
// echoes a carriage return and ends the line; ESC as the first key ends the line at once
// holding the ESC character).
class ConsoleUnit : public Unit {
 public:
  bool writeRecord(std::string_view record, bool advance) override;
  bool readRecord(std::string& record) override;
  bool recordOpen() const { return open_; }
  // Closes an open record without output (used after a key read, a positioned write...).
  void closeRecord() { open_ = false; }
  static constexpr size_t kMaxLine = 127;

 private:
  bool open_ = false;
};

ConsoleUnit& console();

// Text file unit: each record is a line ended with CR LF; reading accepts CR LF or LF.
// A file that is written is built in memory and put in place at close through a temporary
// file in the same directory and a rename, so a failed write never replaces a good file.
class TextFileUnit : public Unit {
 public:
  // existing: the file exists and is read from its start; writing starts a new content.
  TextFileUnit(std::string path, bool existing);
  ~TextFileUnit() override;
  bool writeRecord(std::string_view record, bool advance) override;
  bool readRecord(std::string& record) override;
  bool close() override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string content_;  // what was read
  size_t readPos_ = 0;
  bool writing_ = false;
  bool open_ = false;
  bool closed_ = false;
  std::string out_;
};

// What a save does with a symbolic link at its name: follow it to the file it names (the link
// stays; the menus' rule for links a user made to their own files), or replace the link itself
// (the files a run writes into its output folders, where a planted link must not lead out).
enum class LinkRule { kFollow, kReplace };

// Writes data to path through a new temporary file of its own in the same directory, flushed
// to disk and renamed over it. A symbolic link is treated by links; the file's mode is kept; a
// read-only file or one that is no plain file is refused.
bool replaceFileAtomically(const std::string& path, std::string_view data, LinkRule links = LinkRule::kFollow);
// The same save in steps, for a file written piece by piece: started (fd -1 when the file is
// refused or no temporary file can be made), written to, and ended (put in place when ok,
// else the temporary file removed). False from end when anything failed.
struct Replacement {
  std::string target;  // the file put in place
  std::string tmp;
  int fd = -1;
  bool existing = false;
  unsigned mode = 0;
  int pendingSlot = -1;  // the temporary's place among the files a fatal signal removes
};
Replacement startReplacement(const std::string& path, LinkRule links = LinkRule::kFollow);
bool writeReplacement(const Replacement& r, std::string_view data);
bool endReplacement(Replacement& r, bool ok);
// True for an existing file that its protection keeps from being written.
bool isReadOnlyFile(const std::string& path);

// No spectrum, T-matrix or profile comes near this: a 1024-channel text spectrum with lines
// of 128 characters is 130 KB; the rest is room for long and blank lines.
constexpr size_t kMaxTextFileBytes = size_t{4} << 20;
enum class ReadOutcome { kRead, kCannotOpen, kTooLarge };
// The file into data when it is a plain file of at most maxBytes; memory never grows past
// maxBytes whatever the file's size.
ReadOutcome readFileUpTo(const std::string& path, std::string& data, size_t maxBytes);
// readFileUpTo with kMaxTextFileBytes; false when the file cannot be read or is larger.
bool readWholeFile(const std::string& path, std::string& data);

}  // namespace qfv::io
