/*
 * Joins, splits and converts file names held in blank-padded fields, where trailing blanks are
 * padding and not text. The joining and counted-string functions share one trimming helper, while
 * splitFileName scans the whole fixed width with 1-based positions. A counted string starts with
 * its length byte, which both readers limit to the characters really present.
 */
#include "spectrum/file_names.h"

#include <algorithm>

namespace qfv {

namespace {

std::string_view withoutTrailingBlanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

}  // namespace

PathText joinTrimmed(std::string_view a, std::string_view b) {
  std::string joined(withoutTrailingBlanks(a));
  joined.append(withoutTrailingBlanks(b));
  return PathText(joined);
}

PathText joinPath(std::string_view dir, std::string_view name) {
  std::string_view d = withoutTrailingBlanks(dir);
  // An empty dir also gets the backslash, so FE.DAT then becomes \FE.DAT.
  if (d.empty() || d.back() != '\\') return joinTrimmed(joinTrimmed(d, "\\").view(), name);
  return joinTrimmed(d, name);
}

void splitFileName(FileNameParts& parts, bool& error) {
  const FileName& full = parts.fullName;
  constexpr int kLength = static_cast<int>(FileName::size());
  // 1-based positions, 0 for none.
  int lastSlash = 0;
  int lastDot = 0;
  for (int p = 1; p <= kLength; ++p) {
    if (full[p - 1] == '\\') lastSlash = p;
    if (full[p - 1] == '.') lastDot = p;
  }
  // The position after the dot. FE57.DAT gives dotNext 6 and nameEnd 8, hence baseLength 4 and
  // extLength 3; a directory in front stays part of the base name.
  int dotNext = lastDot > 0 ? lastDot + 1 : 0;
  error = lastSlash > dotNext;

  // The name ends before the first blank after the dot; a name filling all 64 characters
  // ends at the last one.
  int nameEnd = kLength;
  for (int p = dotNext + 1; p <= kLength; ++p) {
    if (p >= 1 && full[p - 1] == ' ') {
      nameEnd = p - 1;
      break;
    }
  }

  if (dotNext > 0 && nameEnd > dotNext) {
    parts.baseLength = dotNext - 2;
    parts.baseName = full.view().substr(0, static_cast<size_t>(parts.baseLength));
    parts.extLength = std::min(nameEnd - dotNext + 1, 3);
    parts.extension = full.view().substr(static_cast<size_t>(dotNext - 1), static_cast<size_t>(parts.extLength));
    parts.hasExtension = true;
  } else {
    blankFill(parts.extension);
    parts.baseName = full;
    parts.baseLength = nameEnd;
    parts.extLength = 0;
    parts.hasExtension = false;
    // A name that ends in its dot keeps its full text in baseName, but the length leaves the dot
    // out: "FE." gives 2.
    if (dotNext > 0) parts.baseLength = dotNext - 2;
  }
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string toCountedString(std::string_view text) {
  std::string_view t = withoutTrailingBlanks(text);
  if (t.size() > 79) t = t.substr(0, 79);
  std::string out(1, static_cast<char>(t.size()));
  out.append(t);
  return out;
}

FileName fromCountedString(std::string_view counted) {
  if (counted.empty()) return FileName();
  // Read as unsigned, because a length byte above 127 would turn negative where char is signed.
  size_t n = static_cast<unsigned char>(counted[0]);
  if (n > 79) n = 79;
  n = std::min(n, counted.size() - 1);
  return FileName(counted.substr(1, n));
}

std::string countedText(std::string_view counted) {
  if (counted.empty()) return {};
  const size_t n = std::min<size_t>(static_cast<unsigned char>(counted[0]), counted.size() - 1);
  return std::string(withoutTrailingBlanks(counted.substr(1, n)));
}

}  // namespace qfv
