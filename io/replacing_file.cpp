#include "io/replacing_file.h"

#include <limits.h>
#include <signal.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace qfv::io {

namespace {

// Every byte of the pieces in order, many pieces a call.
bool writeAll(int fd, const std::vector<std::string>& pieces) {
  constexpr size_t kAtOnce = IOV_MAX < 256 ? IOV_MAX : 256;
  size_t next = 0, offset = 0;  // the first piece not fully written, and how much of it is
  while (next < pieces.size()) {
    iovec parts[kAtOnce];
    int count = 0;
    for (size_t k = next; k < pieces.size() && count < static_cast<int>(kAtOnce); ++k) {
      const size_t skip = k == next ? offset : 0;
      if (pieces[k].size() == skip) continue;
      parts[count++] = {const_cast<char*>(pieces[k].data()) + skip, pieces[k].size() - skip};
    }
    if (count == 0) return true;
    const ssize_t n = ::writev(fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Step over what was written.
    size_t left = static_cast<size_t>(n);
    while (next < pieces.size() && left >= pieces[next].size() - offset) {
      left -= pieces[next].size() - offset;
      offset = 0;
      ++next;
    }
    offset += left;
  }
  return true;
}

}  // namespace

bool ReplacingFile::open(const std::string& path) {
  abandon();
  r_ = startReplacement(path);
  ok_ = r_.fd >= 0;
  gathered_.clear();
  batch_.clear();
  batchBytes_ = 0;
  writerTried_ = false;
  return ok_;
}

void ReplacingFile::endGathered() {
  if (gathered_.empty()) return;
  batchBytes_ += gathered_.size();
  batch_.push_back(std::move(gathered_));
  gathered_ = std::string();
}

void ReplacingFile::write(std::string_view text) {
  if (!isOpen()) return;
  while (!text.empty()) {
    if (gathered_.capacity() < kGatherBytes) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (!spare_.empty()) {
          gathered_ = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      gathered_.reserve(kGatherBytes);
    }
    const size_t part = std::min(text.size(), kGatherBytes - gathered_.size());
    gathered_.append(text.substr(0, part));
    text.remove_prefix(part);
    if (gathered_.size() == kGatherBytes) endGathered();
    if (batchBytes_ >= kBatchBytes) handOver();
  }
}

void ReplacingFile::writeBatch(const Batch& batch) {
  const bool written = writeAll(r_.fd, batch);
  std::lock_guard<std::mutex> hold(lock_);
  ok_ = ok_ && written;
}

void ReplacingFile::handOver() {
  endGathered();
  if (batch_.empty()) return;
  if (!writerTried_) {
    writerTried_ = true;
    // The stop signals go to the thread that handles them, never to the writer.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGQUIT}) sigaddset(&stops, sig);
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    try {
      writer_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: the caller writes.
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  Batch batch;
  batch.swap(batch_);
  batchBytes_ = 0;
  if (!writer_.joinable()) {
    writeBatch(batch);
    return;
  }
  std::unique_lock<std::mutex> hold(lock_);
  room_.wait(hold, [&] { return queue_.size() < kBatchesAhead; });
  queue_.push_back(std::move(batch));
  hold.unlock();
  work_.notify_one();
}

void ReplacingFile::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_.wait(hold, [&] { return !queue_.empty() || ending_; });
    if (dropping_) queue_.clear();
    if (queue_.empty()) return;
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
    const bool write = ok_;
    hold.unlock();
    room_.notify_one();
    const bool written = !write || writeAll(r_.fd, batch);
    hold.lock();
    ok_ = ok_ && written;
    // The pieces go back to the caller, which made them, to be filled again.
    for (std::string& piece : batch) {
      piece.clear();
      spare_.push_back(std::move(piece));
    }
  }
}

void ReplacingFile::stopWriter(bool drop) {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
    dropping_ = drop;
  }
  work_.notify_one();
  writer_.join();
  queue_.clear();
  ending_ = dropping_ = false;
}

bool ReplacingFile::commit() {
  if (!isOpen()) return false;
  handOver();
  stopWriter(false);
  return endReplacement(r_, ok_);
}

void ReplacingFile::abandon() {
  if (!isOpen()) return;
  stopWriter(true);
  gathered_.clear();
  batch_.clear();
  batchBytes_ = 0;
  endReplacement(r_, false);
}

}  // namespace qfv::io
