#pragma once
// The pieces of the file picker: DOS masks and typed names, the entry list kept in the
// picker's work area, and reading a host directory into it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One listed entry; its name is kept in the list's name store.
struct Entry {
  uint64_t size;
  uint32_t time;   // seconds since 1970, clamped to the 32-bit range
  uint32_t order;  // position in the directory as read: the native order
  size_t nameOffset;
  uint8_t nameLength;
  EntryKind kind;
};

// The entries of one listing. Its memory grows with the listing: a folder of any number of
// entries is listed whole.
class EntryList {
 public:
  void clear();
  // False (nothing added) for a name longer than 255 bytes or when memory runs out.
  bool add(EntryKind kind, std::string_view name, uint64_t size, int64_t time);
  int count() const { return static_cast<int>(entries_.size()); }
  const Entry& at(int i) const { return entries_[static_cast<size_t>(i)]; }
  std::string_view name(int i) const { return nameOf(at(i)); }
  // The parent first, then directories, then files, each group by the key.
  void sort(SortKey key, bool descending);
  int indexOfOrder(uint32_t order) const;
  int indexOfName(std::string_view name) const;  // without regard to case; -1 if absent

 private:
  std::string_view nameOf(const Entry& e) const;
  std::vector<Entry> entries_;
  std::string names_;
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
