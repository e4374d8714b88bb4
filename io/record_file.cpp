/*
 * Turns lists of byte records into marked blocks and back, and runs a file unit on top of that
 * format. Reading pulls the file into bytes_ piece by piece and decodes at pos_ until a whole
 * record is there. Writing only collects records in out_; close() encodes them together and
 * replaces the file. Once a record has been written, the unit refuses further reads. The put and
 * get helpers pack values into a record and take them out again, so both sides must use the same
 * order.
 */
#include "io/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace qfv::io {

namespace {

constexpr uint8_t kFileMark = 0x4B;
constexpr uint8_t kEndMark = 0x82;
constexpr uint8_t kContinued = 0x81;
constexpr size_t kBlock = 128;

enum class Next { kRecord, kEnd, kDamaged };

// Decodes the record whose first block starts at pos; pos moves past it only on success.
Next decodeOne(std::string_view bytes, size_t& pos, Record& record) {
  // Gathered apart from the caller's record, so that pos and record stay unchanged on kEnd and
  // kDamaged; readBinaryRecord relies on this to try again from the same place.
  Record data;
  size_t p = pos;
  bool continued = false;
  for (;;) {
    if (p >= bytes.size()) return Next::kDamaged;
    uint8_t length = static_cast<uint8_t>(bytes[p]);
    // Between records this mark ends the file; after a continued block it means the record lacks
    // its last block.
    if (length == kEndMark) return continued ? Next::kDamaged : Next::kEnd;
    if (length > kEndMark) return Next::kDamaged;
    size_t n = length == kContinued ? kBlock : length;
    // p is below the size here, so the subtraction cannot wrap; n + 2 counts the data and the two
    // length bytes.
    if (bytes.size() - p < n + 2) return Next::kDamaged;
    if (static_cast<uint8_t>(bytes[p + 1 + n]) != length) return Next::kDamaged;
    data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p + 1),
                bytes.begin() + static_cast<std::ptrdiff_t>(p + 1 + n));
    p += n + 2;
    if (length != kContinued) break;
    continued = true;
  }
  pos = p;
  record = std::move(data);
  return Next::kRecord;
}

}  // namespace

std::string encodeRecords(const std::vector<Record>& records) {
  std::string out(1, static_cast<char>(kFileMark));
  for (const Record& r : records) {
    size_t p = 0;
    // Strictly greater, so exactly 128 bytes go out as one final block marked 80 hex. A record of
    // 300 bytes gives two continued blocks of 128 and a last one of 44.
    while (r.size() - p > kBlock) {
      out.push_back(static_cast<char>(kContinued));
      out.append(reinterpret_cast<const char*>(r.data() + p), kBlock);
      out.push_back(static_cast<char>(kContinued));
      p += kBlock;
    }
    char length = static_cast<char>(r.size() - p);
    out.push_back(length);
    out.append(reinterpret_cast<const char*>(r.data() + p), r.size() - p);
    out.push_back(length);
  }
  out.push_back(static_cast<char>(kEndMark));
  return out;
}

bool decodeRecords(std::string_view bytes, std::vector<Record>& records) {
  records.clear();
  if (bytes.empty() || static_cast<uint8_t>(bytes[0]) != kFileMark) return false;
  size_t pos = 1;
  for (;;) {
    Record r;
    switch (decodeOne(bytes, pos, r)) {
      case Next::kRecord:
        records.push_back(std::move(r));
        break;
      case Next::kEnd:
        return true;
      case Next::kDamaged:
        return false;
    }
  }
}

RecordFileUnit::RecordFileUnit(std::string path, bool existing) : path_(std::move(path)) {
  // Non-blocking, so that a pipe planted at the name cannot hold the open.
  if (existing) fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) closeInput();
}

RecordFileUnit::~RecordFileUnit() {
  if (!closed_) close();
  closeInput();
}

void RecordFileUnit::closeInput() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Reads the next piece of the file; false at its end or at the limit of what is kept.
bool RecordFileUnit::readMore() {
  constexpr size_t kChunk = 65536;
  if (fd_ < 0 || bytes_.size() >= kMaxTextFileBytes) return false;
  const size_t had = bytes_.size();
  bytes_.resize(std::min(kMaxTextFileBytes, had + kChunk));
  ssize_t n = 0;
  do n = ::read(fd_, bytes_.data() + had, bytes_.size() - had);
  while (n < 0 && errno == EINTR);
  bytes_.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
  // End of file and a read error both close the descriptor, which makes every later call return
  // false at once.
  if (n <= 0) closeInput();
  return n > 0;
}

bool RecordFileUnit::writeBinaryRecord(const Record& record) {
  if (closed_) return false;
  writing_ = true;
  out_.push_back(record);
  return true;
}

bool RecordFileUnit::readBinaryRecord(Record& record) {
  if (closed_ || writing_) return false;
  if (!markChecked_) {
    if (bytes_.empty()) readMore();
    if (bytes_.empty() || static_cast<uint8_t>(bytes_[0]) != kFileMark) return false;
    markChecked_ = true;
    pos_ = 1;
  }
  // The file is read only as far as the records asked for, so its size does not matter.
  for (;;) {
    Next next = decodeOne(bytes_, pos_, record);
    // kDamaged may only mean that the record is not all in memory yet, so decoding restarts at the
    // unchanged pos_ after each new piece. It is final once readMore has nothing to add.
    if (next != Next::kDamaged || !readMore()) return next == Next::kRecord;
  }
}

bool RecordFileUnit::close() {
  if (closed_) return true;
  // Set before the commit, so that the destructor does not attempt it a second time.
  closed_ = true;
  closeInput();
  if (!writing_) return true;
  return replaceFileAtomically(path_, encodeRecords(out_));
}

void putInt32(Record& r, int32_t v) {
  // Shifted as unsigned, lowest byte first: 300 is stored as 2C 01 00 00.
  uint32_t u = static_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) r.push_back(static_cast<uint8_t>(u >> (8 * k)));
}

void putFloat(Record& r, float v) { putInt32(r, std::bit_cast<int32_t>(v)); }

void putText(Record& r, std::string_view text) { r.insert(r.end(), text.begin(), text.end()); }

int32_t getInt32(const Record& r, size_t& pos) {
  // The first test keeps the subtraction from wrapping when pos is already past the end.
  if (pos > r.size() || r.size() - pos < 4) {
    pos = r.size();
    return 0;
  }
  uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= uint32_t{r[pos + static_cast<size_t>(k)]} << (8 * k);
  pos += 4;
  return static_cast<int32_t>(u);
}

float getFloat(const Record& r, size_t& pos) { return std::bit_cast<float>(getInt32(r, pos)); }

std::string getText(const Record& r, size_t& pos, size_t length) {
  // Blanks first, then whatever is there: length 8 with 3 bytes left gives 3 characters and 5
  // blanks.
  std::string text(length, ' ');
  if (pos >= r.size()) {
    pos = r.size();
    return text;
  }
  size_t n = std::min(length, r.size() - pos);
  std::memcpy(text.data(), r.data() + pos, n);
  pos += n;
  return text;
}

}  // namespace qfv::io
