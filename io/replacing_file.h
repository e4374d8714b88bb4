#pragma once
// A file written piece by piece and put in place at the end as replaceFileAtomically puts a
// whole one: until commit() the file named keeps what it held, and a file abandoned (or
// destroyed before commit) leaves no trace.
#include <string>
#include <string_view>

#include "io/unit.h"

namespace qfv::io {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile() { abandon(); }

  // Starts the temporary file beside path; false when the file is refused or none can be made.
  bool open(const std::string& path);
  bool isOpen() const { return r_.fd >= 0; }
  // Appends text; what does not fit the buffer goes to the file at once. A failed write is
  // remembered and makes commit() fail.
  void write(std::string_view text);
  // Puts the file in place; false when a write, the flush to disk or the rename failed.
  bool commit();
  // Removes the temporary file; the file named stays as it was.
  void abandon();

 private:
  static constexpr size_t kBufferBytes = size_t{1} << 18;
  void flush();

  Replacement r_;
  std::string buffer_;
  bool ok_ = true;
};

}  // namespace qfv::io
