#include "io/unit.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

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
  if (readPos_ >= content_.size()) return false;
  size_t end = content_.find('\n', readPos_);
  if (end == std::string::npos) end = content_.size();
  record.assign(content_, readPos_, end - readPos_);
  if (!record.empty() && record.back() == '\r') record.pop_back();
  readPos_ = end + 1;
  return true;
}

bool TextFileUnit::close() {
  if (closed_) return true;
  closed_ = true;
  if (!writing_) return true;
  if (open_) out_.append("\r\n");
  return replaceFileAtomically(path_, out_);
}

bool replaceFileAtomically(const std::string& path, std::string_view data) {
  std::string dir = ".";
  size_t slash = path.rfind('/');
  std::string base = path;
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  std::string tmp = dir + "/." + base + ".qfvtmp";
  setPendingFile(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    setPendingFile(nullptr);
    return false;
  }
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  setPendingFile(nullptr);
  return ok;
}

bool readWholeFile(const std::string& path, std::string& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  data = ss.str();
  return !in.bad();
}

}  // namespace qfv::io
