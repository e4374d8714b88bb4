// The picker's key loop and the changes of listing it leads to.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "console/bios.h"
#include "console/file_picker_view.h"
#include "platform/dos_drives.h"
#include "platform/keys.h"

namespace qfv::picker {

namespace {

// Runs the picker: it lists the start location, then alternates between drawing and handling one
// key until there is a status to return. Keys move the current entry, change the settings and
// re-sort, or lead to another directory. The changes of directory end in Picker::list, which
// updates the place, entries, counts and position together. Its Change result tells the loop
// whether to go on or, for kTooMany, to stop with status 2.
constexpr const char* kEntryTitle = "  Enter filename (or Esc)  ";
constexpr const char* kEmptyTitle = "  No files  - enter filename  ";
constexpr const char* kDirectoryTitle = "  Directory of Files  ";
constexpr const char* kUnreadableTitle = "  Directory cannot be read  ";
constexpr const char* kTooLongTitle = "  Name too long  ";

// The DOS name of a directory as the drive layer takes it: no trailing "\" but at the root.
std::string dosDirectoryName(const std::string& directory) {
  return isRootDirectory(directory) ? directory : directory.substr(0, directory.size() - 1);
}

bool isDirectory(const std::string& host) {
  // The error_code form reports a failure as false where the other form would throw.
  std::error_code ec;
  return std::filesystem::is_directory(host, ec);
}

}  // namespace

std::optional<std::string> driveCurrentDirectory(int drive) {
  // An empty result here makes resolveMask reject the mask; an empty string means the drive is
  // usable and at its root.
  if (drive < 0 || drive >= DosDrives::kDriveCount) return std::nullopt;
  if (!isDirectory(dosDrives().driveRoot(drive))) return std::nullopt;
  return dosDrives().currentDirectory(drive);
}

Picker::Change Picker::list(const DosLocation& where, std::string_view highlight, bool atStart) {
  // The directory must stay below 255 characters so that at least one character of a file name
  // still fits in a path.
  if (where.directory.size() >= static_cast<size_t>(kMaxPath)) {
    showMessage(kTooLongTitle, where.directory);
    return Change::kKept;
  }
  const std::optional<std::string> host = dosDrives().resolve(dosDirectoryName(where.directory), true);
  showProgress("Reading files");
  const ReadResult r = host ? readDirectory(*host, !isRootDirectory(where.directory), where.pattern, list_, counts_)
                            : ReadResult::kUnreadable;
  // list_ now holds part of the new directory while where_ names the former one, so callers must
  // end the picker on this result.
  if (r == ReadResult::kTooMany) return Change::kTooMany;
  if (r == ReadResult::kUnreadable) {
    // At the start, a directory that does not resolve brings no message, and the name box follows
    // directly. One that resolves but cannot be read is reported first. Later failures are all
    // reported and keep the former listing.
    if (!atStart || host) showMessage(kUnreadableTitle, where.directory);
    if (!atStart) return Change::kKept;
    // A mask naming a missing directory lists nothing; a name can still be typed for it.
    list_.clear();
    counts_ = {};
  }
  // Set only once the read has been dealt with, so a kept listing still goes with its own
  // directory and pattern.
  where_ = where;
  showProgress("Sorting files");
  list_.sort(settings_.key, settings_.descending);
  // Looked up after sorting, since sorting changes the positions. A highlight that is not found
  // falls back to the first entry.
  current_ = highlight.empty() ? 0 : std::max(0, list_.indexOfName(highlight));
  topLine_ = 0;
  return Change::kListed;
}

void Picker::resort() {
  if (list_.count() == 0) return;
  // Positions change in the sort, but order does not, so it leads back to the same entry.
  const uint32_t order = list_.at(current_).order;
  showProgress("Sorting files");
  list_.sort(settings_.key, settings_.descending);
  current_ = std::max(0, list_.indexOfOrder(order));
}

Picker::Change Picker::applyMask(std::string_view mask) {
  // The pattern in use serves as fallback: with "*.ASC" listed, the mask "\TM\" shows the *.ASC
  // files of TM.
  const std::optional<DosLocation> loc = resolveMask(mask, where_.directory, where_.pattern, driveCurrentDirectory);
  if (!loc) {
    showMessage(kUnreadableTitle, mask);
    return Change::kKept;
  }
  return list(*loc, {}, false);
}

Picker::Change Picker::applyDirectoryText(std::string_view text) {
  const std::string t(text);
  const bool plainName = !t.empty() && t.find_first_of("*?") == std::string::npos && t.back() != ':' &&
                         t.back() != '\\' && t.back() != '/';
  // Without the added backslash, resolveMask would read "TM" as a pattern for the current
  // directory instead of a directory to open.
  if (plainName) {
    // A name of an existing directory lists it with the pattern in use.
    const auto loc = resolveMask(t + "\\", where_.directory, where_.pattern, driveCurrentDirectory);
    if (loc) {
      const auto host = dosDrives().resolve(dosDirectoryName(loc->directory), true);
      if (host && isDirectory(*host)) return list(*loc, {}, false);
    }
  }
  // A name that is no existing directory ends up here as a mask, so "X.ASC" filters the directory
  // already listed.
  return applyMask(t);
}

Picker::Change Picker::enterEntry(int index) {
  // Taking the parent this way, not by appending "..", keeps where_ free of dots and lets the
  // directory just left be highlighted.
  if (list_.at(index).kind == EntryKind::kParent) return goToParent();
  return list({where_.directory + std::string(list_.name(index)) + "\\", where_.pattern}, {}, false);
}

Picker::Change Picker::goToParent() {
  if (isRootDirectory(where_.directory)) return Change::kKept;
  std::string child;
  std::string parent = parentDirectory(where_.directory, &child);
  // Going up from "C:\SPECTRA\SUB\" lists "C:\SPECTRA\" with the bar on SUB.
  return list({parent, where_.pattern}, child, false);
}

bool Picker::acceptPath(const std::string& text, std::string& path) {
  // The length byte of the counted string the caller builds can hold no more than 255. A refused
  // text leaves path unchanged and the picker open.
  if (text.size() > static_cast<size_t>(kMaxPath)) {
    showMessage(kTooLongTitle, text);
    return false;
  }
  path = text;
  return true;
}

void Picker::move(int delta) {
  // With no entries the upper bound below would be -1, and std::clamp requires it not to be less
  // than the lower one.
  if (list_.count() == 0) return;
  // Home and End pass the whole count and rely on this: among 10 entries, from position 4, they
  // reach -6 and 14, which become 0 and 9.
  current_ = std::clamp(current_ + delta, 0, list_.count() - 1);
}

// Returns true when the picker is finished, with status and path set. It expects a list that is
// not empty, which run checks first, because Enter reads the current entry at once.
bool Picker::handleKey(int32_t k, int16_t& status, std::string& path) {
  const int page = listRows() * columns();
  Change change = Change::kKept;
  switch (k) {
    case key::kEsc:
      path.clear();
      status = 1;
      return true;
    case key::kEnter: {
      const Entry& e = list_.at(current_);
      if (e.kind != EntryKind::kFile) {
        change = enterEntry(current_);
      } else if (acceptPath(where_.directory + std::string(list_.name(current_)), path)) {
        status = 0;
        return true;
      }
      break;
    }
    case key::kF1: showHelp(settings_); break;
    // current_ is an index, not a line, so it survives the change of view; the next draw works out
    // the top line anew.
    case key::kSpace: settings_.detailed = !settings_.detailed; break;
    case key::kUp: move(-columns()); break;
    case key::kDown: move(columns()); break;
    case key::kLeft: move(-1); break;
    case key::kRight: move(1); break;
    case key::kPgUp: move(-page); break;
    case key::kPgDn: move(page); break;
    case key::kHome: move(-list_.count()); break;
    case key::kEnd: move(list_.count()); break;
    default:
      if (k == key::alt('Z')) {
        // Nothing else to do, as run draws again before the next key.
        settings_.zoomed = !settings_.zoomed;
      } else if (k == key::alt('O')) {
        settings_.descending = !settings_.descending;
        resort();
      } else if (k == key::alt('D') || k == key::alt('N') || k == key::alt('E') || k == key::alt('S') ||
                 k == key::alt('T')) {
        settings_.key = k == key::alt('D')   ? SortKey::kDos
                        : k == key::alt('N') ? SortKey::kName
                        : k == key::alt('E') ? SortKey::kExtension
                        : k == key::alt('S') ? SortKey::kSize
                                             : SortKey::kTime;
        resort();
      } else if (k == key::alt('B')) {
        change = goToParent();
      } else if (k == key::alt('C')) {
        std::string text;
        // A blank text is dropped here; as a mask it would list the same directory again and lose
        // the position.
        if (askText(kDirectoryTitle, text, kMaxTyped) && text.find_first_not_of(' ') != std::string::npos) {
          change = applyDirectoryText(text);
        }
      } else if ((k > 32 && k < 127) || (k >= 128 && k < 255)) {
        // The key that opened the box becomes its first character, so a name can be typed straight
        // from the listing. Space is excluded because it switches the view.
        std::string text(1, static_cast<char>(k));
        if (!askText(kEntryTitle, text, kMaxTyped)) break;
        const TypedAction a = interpretTypedName(text, where_.directory, false);
        // A blank text is kIgnore and passes both tests, which leaves the listing as it was.
        if (a.kind == TypedKind::kNewMask) change = applyMask(a.text);
        if (a.kind == TypedKind::kChoose && acceptPath(a.text, path)) {
          status = 0;
          return true;
        }
      }
      break;
  }
  if (change == Change::kTooMany) {
    path.clear();
    status = 2;
    return true;
  }
  return false;
}

int16_t Picker::run(const DosLocation& start, std::string& path) {
  // Set before the first list call, which returns without storing the location if its directory is
  // too long; the title and the name box still need one.
  where_ = start;
  if (list(start, {}, true) == Change::kTooMany) return 2;
  for (;;) {
    draw();
    if (list_.count() == 0) {
      // Nothing to choose from: the name box, until a name or a mask that lists something.
      std::string text;
      // Esc and a blank text both end with status 3 here, whereas Esc over a filled listing gives
      // 1.
      if (!askText(kEmptyTitle, text, kMaxTyped)) return 3;
      const TypedAction a = interpretTypedName(text, where_.directory, true);
      if (a.kind == TypedKind::kIgnore) return 3;
      // A path refused as too long falls through to continue, and the name box opens again.
      if (a.kind == TypedKind::kChoose && acceptPath(a.text, path)) return 0;
      if (a.kind == TypedKind::kNewMask && applyMask(a.text) == Change::kTooMany) return 2;
      continue;
    }
    int16_t status = 0;
    if (handleKey(readKey(), status, path)) return status;
  }
}

}  // namespace qfv::picker
