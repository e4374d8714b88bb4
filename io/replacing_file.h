#pragma once
// A file written piece by piece and put in place at the end as replaceFileAtomically puts a
// whole one: until commit() the file named keeps what it held, and a file abandoned (or
// destroyed before commit) leaves no trace. The system's writes are made by a thread of the
// file's own, so the caller only copies its text into buffers that come back to it once
// written (memory is neither freed nor allocated on another thread than its own).
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
  // Appends a copy of text. A failed write is remembered and makes commit() fail.
  void write(std::string_view text);
  void write(const char* text) { write(std::string_view(text)); }
  // Puts the file in place; false when a write, the flush to disk or the rename failed.
  bool commit();
  // Removes the temporary file; the file named stays as it was.
  void abandon();

 private:
  // Pieces are handed to the writing thread in batches of about this many bytes, and the
  // caller waits while that many batches are not yet written (the memory stays bounded).
  static constexpr size_t kBatchBytes = size_t{1} << 18;
  static constexpr size_t kBatchesAhead = 16;
  // Writes are gathered into pieces of this size.
  static constexpr size_t kGatherBytes = size_t{1} << 16;

  using Batch = std::vector<std::string>;
  void endGathered();
  void handOver();
  // Writes a batch to the file (on the writing thread, or on the caller's without one).
  void writeBatch(const Batch& batch);
  void run();
  // Ends the writing thread once the batches handed over are written (or dropped).
  void stopWriter(bool drop);

  Replacement r_;
  std::string gathered_;  // text not yet in the batch
  Batch batch_;           // pieces not yet handed over
  size_t batchBytes_ = 0;

  std::mutex lock_;
  std::condition_variable work_;   // a batch or the end for the writer
  std::condition_variable room_;   // a batch written for the caller
  std::deque<Batch> queue_;        // handed over, not yet written
  std::vector<std::string> spare_; // written pieces, for the caller to fill again
  bool ending_ = false;
  bool dropping_ = false;
  bool ok_ = true;                 // under lock_ while the writer runs
  bool writerTried_ = false;
  std::thread writer_;
};

}  // namespace qfv::io
