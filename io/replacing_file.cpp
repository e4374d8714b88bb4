#include "io/replacing_file.h"

namespace qfv::io {

bool ReplacingFile::open(const std::string& path) {
  abandon();
  r_ = startReplacement(path);
  ok_ = r_.fd >= 0;
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  return ok_;
}

void ReplacingFile::flush() {
  if (ok_ && !buffer_.empty()) ok_ = writeReplacement(r_, buffer_);
  buffer_.clear();
}

void ReplacingFile::write(std::string_view text) {
  if (!isOpen()) return;
  if (buffer_.size() + text.size() > kBufferBytes) flush();
  if (text.size() >= kBufferBytes) {
    if (ok_) ok_ = writeReplacement(r_, text);
    return;
  }
  buffer_.append(text);
}

bool ReplacingFile::commit() {
  if (!isOpen()) return false;
  flush();
  return endReplacement(r_, ok_);
}

void ReplacingFile::abandon() {
  if (!isOpen()) return;
  buffer_.clear();
  endReplacement(r_, false);
}

}  // namespace qfv::io
