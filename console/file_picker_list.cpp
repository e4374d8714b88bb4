// The picker's entry list, and reading a host directory into it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "console/file_picker_parts.h"

namespace qfv::picker {

namespace {

// Reads a host directory into a list that can be sorted and searched. readDirectory passes each
// accepted entry to EntryList::add, which appends the name to one shared string and stores its
// offset in the record. Sorting moves just the records, so the offsets stay valid. The order field
// keeps the position as read; it gives the native order, breaks ties and lets the picker find its
// entry again after a sort.
unsigned char folded(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

// Only ASCII letters are folded; other bytes compare as unsigned values. When one name begins the
// other, the shorter comes first: "ABC" before "abcd".
int compareNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (folded(a[i]) != folded(b[i])) return folded(a[i]) < folded(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// "A.B.C" gives "C". A name without a dot, or with its one dot in front, has an empty extension
// and so sorts before the others.
std::string_view extensionOf(std::string_view name) {
  size_t dot = name.find_last_of('.');
  return (dot == std::string_view::npos || dot == 0) ? std::string_view{} : name.substr(dot + 1);
}

template <typename T>
int threeWay(T a, T b) {
  // Compares instead of subtracting, since a difference of unsigned sizes or times would wrap.
  return a < b ? -1 : (b < a ? 1 : 0);
}

uint32_t clampTime(int64_t t) {
  if (t < 0) return 0;
  if (t > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(t);
}

}  // namespace

void EntryList::clear() {
  entries_.clear();
  names_.clear();
}

bool EntryList::add(EntryKind kind, std::string_view name, uint64_t size, int64_t time) {
  // The length is stored in 8 bits and positions are handed out as int, which sets both limits.
  if (name.size() > 255 || entries_.size() >= INT32_MAX) return false;
  const size_t offset = names_.size();
  try {
    // The name goes in first; if storing the record then fails, the handler cuts the name off
    // again and both stores still agree.
    names_.append(name);
    entries_.push_back(Entry{size, clampTime(time), static_cast<uint32_t>(entries_.size()), offset,
                             static_cast<uint8_t>(name.size()), kind});
  } catch (const std::bad_alloc&) {
    names_.resize(offset);  // a listing as large as memory: the entries read so far stay
    return false;
  }
  return true;
}

std::string_view EntryList::nameOf(const Entry& e) const {
  // The view points into names_, so it holds only until the next add or clear.
  return std::string_view(names_).substr(e.nameOffset, e.nameLength);
}

void EntryList::sort(SortKey key, bool descending) {
  auto byKey = [&](const Entry& a, const Entry& b) {
    switch (key) {
      case SortKey::kDos:
        // Equal for every pair, which leaves the decision to the order field.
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
  // The kind is compared before the direction is applied, so a descending sort still puts the
  // parent and directories ahead of files. As order is unique within a listing, no two entries
  // tie, and std::sort needs no stability.
  std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    int c = byKey(a, b);
    if (c == 0) c = threeWay(a.order, b.order);  // the directory's own order breaks ties
    return descending ? c > 0 : c < 0;
  });
}

int EntryList::indexOfOrder(uint32_t order) const {
  for (int i = 0; i < count(); ++i)
    if (at(i).order == order) return i;
  return -1;
}

int EntryList::indexOfName(std::string_view name) const {
  for (int i = 0; i < count(); ++i)
    if (compareNames(nameOf(at(i)), name) == 0) return i;
  return -1;
}

ReadResult readDirectory(const std::string& hostDirectory, bool withParent,
                         std::string_view pattern, EntryList& list, ListingCounts& counts) {
  DIR* dir = opendir(hostDirectory.c_str());
  if (!dir) return ReadResult::kUnreadable;
  // Closes the directory on every return below; fd belongs to dir and must not be closed
  // separately.
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
  const int fd = dirfd(dir);
  // Cleared only after the open succeeded; Picker::list relies on this to keep the former listing
  // when a folder cannot be read.
  list.clear();
  counts = {};
  struct stat st {};
  if (withParent) {
    int64_t t = fstatat(fd, "..", &st, 0) == 0 ? st.st_mtime : 0;
    if (!list.add(EntryKind::kParent, "..", 0, t)) return ReadResult::kTooMany;
  }
  while (const dirent* d = readdir(dir)) {
    std::string_view name(d->d_name);
    // This also drops the "." and ".." that readdir reports, so a parent entry comes from
    // withParent alone.
    if (name.empty() || name.front() == '.' || name.find('\\') != std::string_view::npos) continue;
    // A broken link is listed by what the link itself says.
    bool known = fstatat(fd, d->d_name, &st, 0) == 0 || fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    // An entry whose status cannot be read is treated as a file of size 0 and time 0, not left
    // out.
    if (!known) st = {};
    if (known && S_ISDIR(st.st_mode)) {
      if (!list.add(EntryKind::kDirectory, name, 0, st.st_mtime)) return ReadResult::kTooMany;
      continue;
    }
    // Counted before the pattern test; directories have already left the loop, being neither
    // counted nor filtered.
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
