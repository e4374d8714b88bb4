// The picker's entry list in its work area, and reading a host directory into it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "console/file_picker_parts.h"

namespace qfv::picker {

namespace {

constexpr size_t kInlineName = sizeof(Entry::inlineName);

unsigned char folded(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

int compareNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (folded(a[i]) != folded(b[i])) return folded(a[i]) < folded(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string_view extensionOf(std::string_view name) {
  size_t dot = name.find_last_of('.');
  return (dot == std::string_view::npos || dot == 0) ? std::string_view{} : name.substr(dot + 1);
}

template <typename T>
int threeWay(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

uint32_t clampTime(int64_t t) {
  if (t < 0) return 0;
  if (t > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(t);
}

}  // namespace

EntryList::EntryList(void* area, size_t bytes) : area_(static_cast<unsigned char*>(area)), bytes_(bytes) {
  // Records need their natural alignment; the few bytes skipped are lost to the list.
  void* p = area_;
  size_t space = bytes_;
  entries_ = static_cast<Entry*>(std::align(alignof(Entry), sizeof(Entry), p, space));
  // Offsets of long names are 16-bit.
  capacityBytes_ = entries_ ? std::min<size_t>(space, UINT16_MAX) : 0;
  clear();
}

void EntryList::clear() {
  count_ = 0;
  nameBottom_ = capacityBytes_;
}

bool EntryList::add(EntryKind kind, std::string_view name, uint64_t size, int64_t time) {
  if (name.size() > 255 || count_ >= UINT16_MAX) return false;
  const size_t used = (static_cast<size_t>(count_) + 1) * sizeof(Entry);
  const size_t longBytes = name.size() > kInlineName ? name.size() : 0;
  if (used > nameBottom_ || nameBottom_ - used < longBytes) return false;
  auto* base = reinterpret_cast<unsigned char*>(entries_);
  Entry* e = std::construct_at(entries_ + count_);
  e->size = size;
  e->time = clampTime(time);
  e->order = static_cast<uint16_t>(count_);
  e->nameLength = static_cast<uint8_t>(name.size());
  e->kind = kind;
  e->nameOffset = 0;
  std::memset(e->inlineName, 0, kInlineName);
  if (longBytes > 0) {
    nameBottom_ -= longBytes;
    std::memcpy(base + nameBottom_, name.data(), longBytes);
    e->nameOffset = static_cast<uint16_t>(nameBottom_);
  } else {
    std::memcpy(e->inlineName, name.data(), name.size());
  }
  ++count_;
  return true;
}

std::string_view EntryList::nameOf(const Entry& e) const {
  if (e.nameLength <= kInlineName) return std::string_view(e.inlineName, e.nameLength);
  return std::string_view(reinterpret_cast<const char*>(entries_) + e.nameOffset, e.nameLength);
}

void EntryList::sort(SortKey key, bool descending) {
  auto byKey = [&](const Entry& a, const Entry& b) {
    switch (key) {
      case SortKey::kDos:
        return 0;
      case SortKey::kName:
        return compareNames(nameOf(a), nameOf(b));
      case SortKey::kExtension: {
        int c = compareNames(extensionOf(nameOf(a)), extensionOf(nameOf(b)));
        return c != 0 ? c : compareNames(nameOf(a), nameOf(b));
      }
      case SortKey::kSize:
        return threeWay(a.size, b.size);
      case SortKey::kTime:
        return threeWay(a.time, b.time);
    }
    return 0;
  };
  std::sort(entries_, entries_ + count_, [&](const Entry& a, const Entry& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    int c = byKey(a, b);
    if (c == 0) c = threeWay(a.order, b.order);  // the directory's own order breaks ties
    return descending ? c > 0 : c < 0;
  });
}

int EntryList::indexOfOrder(uint16_t order) const {
  for (int i = 0; i < count_; ++i)
    if (entries_[i].order == order) return i;
  return -1;
}

int EntryList::indexOfName(std::string_view name) const {
  for (int i = 0; i < count_; ++i)
    if (compareNames(nameOf(entries_[i]), name) == 0) return i;
  return -1;
}

ReadResult readDirectory(const std::string& hostDirectory, bool withParent,
                         std::string_view pattern, EntryList& list, ListingCounts& counts) {
  DIR* dir = opendir(hostDirectory.c_str());
  if (!dir) return ReadResult::kUnreadable;
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
  const int fd = dirfd(dir);
  list.clear();
  counts = {};
  struct stat st {};
  if (withParent) {
    int64_t t = fstatat(fd, "..", &st, 0) == 0 ? st.st_mtime : 0;
    if (!list.add(EntryKind::kParent, "..", 0, t)) return ReadResult::kTooMany;
  }
  while (const dirent* d = readdir(dir)) {
    std::string_view name(d->d_name);
    if (name.empty() || name.front() == '.' || name.find('\\') != std::string_view::npos) continue;
    // A broken link is listed by what the link itself says.
    bool known = fstatat(fd, d->d_name, &st, 0) == 0 || fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!known) st = {};
    if (known && S_ISDIR(st.st_mode)) {
      if (!list.add(EntryKind::kDirectory, name, 0, st.st_mtime)) return ReadResult::kTooMany;
      continue;
    }
    ++counts.files;
    if (!matchesPattern(name, pattern)) continue;
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (!list.add(EntryKind::kFile, name, size, st.st_mtime)) return ReadResult::kTooMany;
    ++counts.matching;
    counts.totalBytes += size;
  }
  return ReadResult::kRead;
}

std::string formatDate(uint32_t time) {
  static constexpr const char* kMonths[12] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                              "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
  std::time_t t = time;
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "            ";
  char buf[24];
  std::snprintf(buf, sizeof buf, "%s%02d %04d", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_year + 1900);
  return buf;
}

std::string formatTime(uint32_t time) {
  std::time_t t = time;
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "     ";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return buf;
}

}  // namespace qfv::picker
