#include "io/unit.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "io/text_lines.h"
#include "platform/keys.h"
#include "platform/pending_file.h"
#include "platform/pc.h"

namespace qfv::io {

namespace {
constexpr int kMaxUnits = 100;
std::array<std::unique_ptr<Unit>, kMaxUnits>& table() {
  static std::array<std::unique_ptr<Unit>, kMaxUnits> units;
  return units;
}
}  // namespace

ConsoleUnit& console() {
  static ConsoleUnit theConsole;
  return theConsole;
}

void connect(int n, std::unique_ptr<Unit> u) {
  if (n <= 0 || n >= kMaxUnits) return;
  close(n);
  table()[n] = std::move(u);
}

Unit* unit(int n) {
  if (n == kConsole) return &console();
  if (n < 0 || n >= kMaxUnits) return nullptr;
  return table()[n].get();
}

bool isConnected(int n) { return unit(n) != nullptr; }

bool close(int n) {
  if (n <= 0 || n >= kMaxUnits || !table()[n]) return true;
  bool ok = table()[n]->close();
  table()[n].reset();
  return ok;
}

void closeAll() {
  for (int n = 1; n < kMaxUnits; ++n) close(n);
  console().closeRecord();
}

bool writeRecord(int n, std::string_view record, bool advance) {
  Unit* u = unit(n);
  return u && u->writeRecord(record, advance);
}

bool readRecord(int n, std::string& record) {
  Unit* u = unit(n);
  return u && u->readRecord(record);
}

bool ConsoleUnit::writeRecord(std::string_view record, bool advance) {
  TextScreen& s = pc().screen;
  std::string_view text = record;
  if (!open_) {
    char cc = record.empty() ? ' ' : record[0];
    if (!record.empty()) text.remove_prefix(1);
    switch (cc) {
      case '0':
        s.teletype("\r\n\r\n");
        break;
      case '1':
        // CR LF FF BS blank CR: the form feed's glyph is written over, leaving a new line.
        s.teletype("\r\n");
        break;
      case '+':
        s.teletype('\r');
        break;
      default:
        s.teletype("\r\n");
        break;
    }
  }
  for (unsigned char c : text) s.teletype(c);
  open_ = !advance;
  return true;
}

bool ConsoleUnit::readRecord(std::string& record) {
  TextScreen& s = pc().screen;
  open_ = false;
  record.clear();
  for (;;) {
    uint16_t k = pc().readKey();
    if (k == key::kEsc && record.empty()) {
      record.push_back(27);
      return true;
    }
    if (k == key::kEnter) {
      s.teletype('\r');
      return true;
    }
    if (k == key::kBackspace) {
      if (!record.empty()) {
        record.pop_back();
        s.teletype("\b \b");
      }
      continue;
    }
    if (k == 0 || k > 255) continue;  // extended keys are not part of a typed line
    if (record.size() >= kMaxLine) {
      s.teletype(7);
      continue;
    }
    record.push_back(static_cast<char>(k));
    s.teletype(static_cast<uint8_t>(k));
  }
}

TextFileUnit::TextFileUnit(std::string path, bool existing) : path_(std::move(path)) {
  if (existing) readWholeFile(path_, content_);
}

TextFileUnit::~TextFileUnit() {
  if (!closed_) close();
}

bool TextFileUnit::writeRecord(std::string_view record, bool advance) {
  writing_ = true;
  out_.append(record);
  open_ = !advance;
  if (advance) out_.append("\r\n");
  return true;
}

bool TextFileUnit::readRecord(std::string& record) {
  std::string_view line;
  if (!nextLine(content_, readPos_, line)) return false;
  record.assign(line);
  return true;
}

bool TextFileUnit::close() {
  if (closed_) return true;
  closed_ = true;
  if (!writing_) return true;
  if (open_) out_.append("\r\n");
  return replaceFileAtomically(path_, out_);
}

namespace {

constexpr int kMaxLinkHops = 40;
constexpr size_t kMaxNameBytes = 255;

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a save replaces: path itself, or the file its chain of symbolic links ends at,
// so that a link stays a link. Empty when the chain loops or cannot be read.
std::string finalTarget(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(static_cast<size_t>(PATH_MAX), '\0');
    ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return {};
    link.resize(static_cast<size_t>(n));
    at = link[0] == '/' ? link : parentOf(at) + "/" + link;
  }
  errno = ELOOP;
  return {};
}

// Six letters or digits that no other save, in this process or another, is likely to pick.
std::string uniqueSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
    bits = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  bits += counter.fetch_add(1) * 0x2545F4914F6CDD1Dull;
  std::string s;
  for (int i = 0; i < 6; ++i, bits /= 62) s.push_back(kLetters[bits % 62]);
  return s;
}

// Creates a new temporary file beside target, exclusively and never through a link, and
// registers it for removal by a fatal signal; -1 when none can be made.
int createTemporary(const std::string& target, std::string& tmp, int& pendingSlot) {
  std::string base = baseOf(target);
  const size_t room = kMaxNameBytes - std::strlen("..qfvtmp.XXXXXX");
  if (base.size() > room) base.resize(room);
  const std::string stem = parentOf(target) + "/." + base + ".qfvtmp.";
  // No fatal signal between the create and the registration, or the file would stay.
  sigset_t all, saved;
  sigfillset(&all);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = stem + uniqueSuffix();
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) pendingSlot = rememberPendingFile(tmp.c_str());
    const int openErrno = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (fd >= 0) return fd;
    if (openErrno != EEXIST) {
      errno = openErrno;
      return -1;
    }
  }
  return -1;
}

bool writeAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The rename itself reaches the disk only with its folder.
void syncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool isReadOnlyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // The file's own protection; a read-only disk is a failed write, not a refused file.
  return (st.st_mode & 0222) == 0 || (::access(path.c_str(), W_OK) != 0 && errno == EACCES);
}

Replacement startReplacement(const std::string& path, LinkRule links) {
  Replacement r;
  r.target = links == LinkRule::kFollow ? finalTarget(path) : path;
  if (r.target.empty()) return r;
  struct stat st {};
  // A link that is replaced passes on neither its target's mode nor its refusal.
  const int found = links == LinkRule::kFollow ? ::stat(r.target.c_str(), &st) : ::lstat(r.target.c_str(), &st);
  r.existing = found == 0 && !S_ISLNK(st.st_mode);
  r.mode = st.st_mode & 07777;
  // Only a plain file that may be written is replaced; a read-only file stays as it is.
  if (r.existing && (!S_ISREG(st.st_mode) || isReadOnlyFile(r.target))) return r;
  r.fd = createTemporary(r.target, r.tmp, r.pendingSlot);
  return r;
}

bool writeReplacement(const Replacement& r, std::string_view data) { return r.fd >= 0 && writeAll(r.fd, data); }

bool endReplacement(Replacement& r, bool ok) {
  if (r.fd < 0) return false;
  if (ok && r.existing && ::fchmod(r.fd, static_cast<mode_t>(r.mode)) != 0) ok = false;
  if (ok && ::fsync(r.fd) != 0 && errno != EINVAL) ok = false;
  if (::close(r.fd) != 0) ok = false;
  r.fd = -1;
  if (ok && std::rename(r.tmp.c_str(), r.target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(r.tmp.c_str());
  forgetPendingFile(r.pendingSlot);
  r.pendingSlot = -1;
  if (ok) syncFolder(parentOf(r.target));
  return ok;
}

bool replaceFileAtomically(const std::string& path, std::string_view data, LinkRule links) {
  Replacement r = startReplacement(path, links);
  return endReplacement(r, writeReplacement(r, data));
}

ReadOutcome readFileUpTo(const std::string& path, std::string& data, size_t maxBytes) {
  data.clear();
  // Non-blocking, so that a pipe planted at the name cannot hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadOutcome::kCannotOpen;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadOutcome::kCannotOpen;
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return ReadOutcome::kTooLarge;
  }
  // The size may change while reading: one byte past the limit tells a file that grew.
  data.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  bool ok = true;
  for (;;) {
    if (got == data.size()) {
      if (data.size() > maxBytes) break;
      data.resize(std::min(maxBytes + 1, data.size() + 4096));
    }
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    // Exactly the size the file had: its end, without one more read to see it.
    if (got == static_cast<size_t>(st.st_size)) break;
  }
  ::close(fd);
  data.resize(got);
  if (ok && got <= maxBytes) return ReadOutcome::kRead;
  data.clear();
  return ok ? ReadOutcome::kTooLarge : ReadOutcome::kCannotOpen;
}

bool readWholeFile(const std::string& path, std::string& data) {
  return readFileUpTo(path, data, kMaxTextFileBytes) == ReadOutcome::kRead;
}

}  // namespace qfv::io
