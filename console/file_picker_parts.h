#pragma once
// The pieces of the file picker: DOS masks and typed names, the entry list kept in the
// picker's work area, and reading a host directory into it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qfv::picker {

constexpr int kMaxMask = 80;
constexpr int kMaxPath = 255;
constexpr int kMaxTyped = 53;
constexpr int32_t kWorkAreaBytes = 25000;

// ---- names and masks ----

// DOS wildcards '*' and '?', letters without regard to case; "*.*" matches every name.
bool matchesPattern(std::string_view name, std::string_view pattern);

struct DosLocation {
  std::string directory;  // absolute, with drive and trailing backslash: "C:\SPECTRA\"
  std::string pattern;    // "*.ASC"
};

// Current directory of a drive (0 = A) as DOS gives it ("" for the root, "QFV\TM"); empty
// when the drive cannot be used.
using CurrentDirectoryOf = std::function<std::optional<std::string>(int drive)>;

// Resolves a mask ("B:", "..\*.ASC", "\TM\", "C:\SPECTRA\SP*.*") against the directory it is
// typed in (absolute, as in DosLocation). A drive with a relative directory starts from that
// drive's current directory; "/" counts as "\". An empty pattern becomes fallbackPattern.
// Empty when the drive is not a letter or cannot be used.
std::optional<DosLocation> resolveMask(std::string_view text, std::string_view baseDirectory,
                                       std::string_view fallbackPattern,
                                       const CurrentDirectoryOf& currentDirectoryOf);
// "C:\SPECTRA\" -> "C:\"; the root stays the root. child receives "SPECTRA".
std::string parentDirectory(std::string_view directory, std::string* child = nullptr);
bool isRootDirectory(std::string_view directory);

enum class TypedKind { kIgnore, kNewMask, kChoose };
struct TypedAction {
  TypedKind kind = TypedKind::kIgnore;
  std::string text;  // the mask to list, or the path chosen
};
// What a name typed in the entry box asks for. In the box that follows an empty listing a
// text ending in ":" is a path, not a drive to list.
TypedAction interpretTypedName(std::string_view typed, std::string_view listedDirectory,
                               bool afterEmptyListing);

// ---- the entry list ----

enum class SortKey : uint8_t { kDos, kName, kExtension, kSize, kTime };
enum class EntryKind : uint8_t { kParent, kDirectory, kFile };

// One listed entry, 32 bytes in the work area. Names of up to 14 bytes are kept in the
// record; longer ones at the top of the work area, so an entry never loses its exact name.
struct Entry {
  uint64_t size;
  uint32_t time;  // seconds since 1970, clamped to the 32-bit range
  uint16_t order; // position in the directory as read: the native order
  uint16_t nameOffset;
  uint8_t nameLength;
  EntryKind kind;
  char inlineName[14];
};
static_assert(sizeof(Entry) == 32);

class EntryList {
 public:
  EntryList(void* area, size_t bytes);
  void clear();
  // False (nothing added) when the work area is full.
  bool add(EntryKind kind, std::string_view name, uint64_t size, int64_t time);
  int count() const { return count_; }
  const Entry& at(int i) const { return entries_[i]; }
  std::string_view name(int i) const { return nameOf(entries_[i]); }
  // The parent first, then directories, then files, each group by the key.
  void sort(SortKey key, bool descending);
  int indexOfOrder(uint16_t order) const;
  int indexOfName(std::string_view name) const;  // without regard to case; -1 if absent

 private:
  std::string_view nameOf(const Entry& e) const;
  unsigned char* area_;
  size_t bytes_;
  Entry* entries_;
  size_t capacityBytes_;  // bytes from entries_ to the end of the area
  int count_ = 0;
  size_t nameBottom_;     // long names occupy [nameBottom_, capacityBytes_) from entries_
};

// ---- reading a directory ----

struct ListingCounts {
  int32_t files = 0;     // every file of the directory
  int32_t matching = 0;  // files that match the pattern
  uint64_t totalBytes = 0;
};

enum class ReadResult { kRead, kUnreadable, kTooMany };

// Lists hostDirectory into list: ".." when withParent, every subdirectory, the files that
// match the pattern. Names starting with "." are hidden, names holding "\" cannot be given
// as DOS names and are left out. kUnreadable leaves list and counts untouched.
ReadResult readDirectory(const std::string& hostDirectory, bool withParent,
                         std::string_view pattern, EntryList& list, ListingCounts& counts);

// "Jan 05 2024" and "14:05" in local time.
std::string formatDate(uint32_t time);
std::string formatTime(uint32_t time);

}  // namespace qfv::picker
