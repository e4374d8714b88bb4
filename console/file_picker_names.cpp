// DOS masks, directories and typed names for the file picker.
#include <vector>

#include "console/file_picker_parts.h"

namespace qfv::picker {

namespace {

// Turns masks and typed names into absolute DOS locations by text work alone; the state of a drive
// comes in through the currentDirectoryOf callback. resolveMask splits off drive, directory and
// pattern, then rebuilds the directory from a list of components, so it ends in a backslash and
// holds no "." or "..". isRootDirectory and parentDirectory depend on that form.
// interpretTypedName decides whether a text is a mask for resolveMask or a finished path.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool isSeparator(char c) { return c == '\\' || c == '/'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Appends the components of a DOS directory text to parts, "." and ".." taken as DOS does
// (".." never climbs above the root).
void appendComponents(std::string_view text, std::vector<std::string>& parts) {
  // Leading, doubled and trailing separators yield empty parts, which are skipped: "\TM\..\QFV"
  // adds TM, removes it and leaves QFV.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    std::string_view part = text.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
}

std::string joinDirectory(char drive, const std::vector<std::string>& parts) {
  std::string dir{drive, ':', '\\'};
  for (const std::string& p : parts) dir += p + "\\";
  return dir;
}

}  // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
  // Needed because the loop below would demand a real dot for "*.*" and so reject "README".
  if (pattern == "*.*" || pattern == "*") return true;
  // Greedy match with backtracking to the last star.
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  // On a mismatch the last star takes one more character and the rest is tried again. For "ABAC"
  // and "*AC", A matches but B fails C; the star grows to "AB", and then "AC" matches.
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<DosLocation> resolveMask(std::string_view text, std::string_view baseDirectory,
                                       std::string_view fallbackPattern,
                                       const CurrentDirectoryOf& currentDirectoryOf) {
  text = trimBlanks(text);
  char drive = baseDirectory.size() >= 2 ? upper(baseDirectory[0]) : 'C';
  bool driveGiven = false;
  if (text.size() >= 2 && text[1] == ':') {
    if (!isLetter(text[0])) return std::nullopt;
    drive = upper(text[0]);
    driveGiven = true;
    text.remove_prefix(2);
  }
  if (drive < 'A' || drive > 'Z') return std::nullopt;
  // Asked even for an absolute directory, so that an unusable drive is rejected here and not
  // later.
  std::optional<std::string> driveCurrent = currentDirectoryOf(drive - 'A');
  if (!driveCurrent) return std::nullopt;

  // What follows the last separator is the pattern: "..\*.ASC" splits into "..\" and "*.ASC",
  // while a bare "TM" is all pattern and names no directory.
  size_t lastSep = text.find_last_of("\\/");
  std::string_view dirPart = lastSep == std::string_view::npos ? "" : text.substr(0, lastSep + 1);
  std::string_view pattern = lastSep == std::string_view::npos ? text : text.substr(lastSep + 1);

  std::vector<std::string> parts;
  if (dirPart.empty() || !isSeparator(dirPart.front())) {
    // Relative: from the drive's current directory, or from where the text was typed.
    if (driveGiven || baseDirectory.size() < 3) {
      appendComponents(*driveCurrent, parts);
    } else {
      // Skips the three characters of "C:\".
      appendComponents(baseDirectory.substr(3), parts);
    }
  }
  appendComponents(dirPart, parts);
  DosLocation loc;
  loc.directory = joinDirectory(drive, parts);
  loc.pattern = pattern.empty() ? std::string(fallbackPattern) : std::string(pattern);
  return loc;
}

// A directory in the form of DosLocation has at least "C:\", and anything longer has a component.
bool isRootDirectory(std::string_view directory) { return directory.size() <= 3; }

std::string parentDirectory(std::string_view directory, std::string* child) {
  if (isRootDirectory(directory)) {
    if (child) child->clear();
    return std::string(directory);
  }
  // For "C:\SPECTRA\SUB\" the last remaining backslash is at 10, so child gets "SUB" and
  // "C:\SPECTRA\" is returned. The root was handled above, so a backslash is always found.
  std::string_view d = directory.substr(0, directory.size() - 1);  // without the final "\"
  size_t cut = d.find_last_of('\\');
  if (child) *child = std::string(d.substr(cut + 1));
  return std::string(d.substr(0, cut + 1));
}

TypedAction interpretTypedName(std::string_view typed, std::string_view listedDirectory,
                               bool afterEmptyListing) {
  std::string text(trimBlanks(typed));
  if (text.empty()) return {};
  // Makes "B:" a mask, "B:*.*", which the wildcard test below then catches.
  if (!afterEmptyListing && text.back() == ':') text += "*.*";
  if (text.find_first_of("*?") != std::string::npos || isSeparator(text.back())) {
    return {TypedKind::kNewMask, text};
  }
  // A text with a drive or directory is returned as typed; a bare name gets the listed directory
  // in front.
  if (text.find_first_of("\\/:") != std::string::npos) return {TypedKind::kChoose, text};
  return {TypedKind::kChoose, std::string(listedDirectory) + text};
}

}  // namespace qfv::picker
