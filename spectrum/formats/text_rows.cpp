#include "spectrum/formats/text_rows.h"

#include <cfloat>
#include <charconv>
#include <cmath>

#include "io/text_lines.h"

namespace qfv::formats {

namespace {

constexpr char kDosEndOfFile = 0x1A;
constexpr size_t kShownWord = 20;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

bool readTextNumber(std::string_view word, float& value) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() == '+') return false;
  double d = 0.0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), d);
  if (ec != std::errc() || end != word.data() + word.size()) return false;
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return false;
  value = static_cast<float>(d);
  return true;
}

std::string_view trimmedLine(std::string_view line) {
  const size_t a = line.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  return line.substr(a, line.find_last_not_of(" \t\r") - a + 1);
}

std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSeparator(line[i])) ++i;
    size_t end = i;
    while (end < line.size() && !isSeparator(line[end])) ++end;
    if (end > i) words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

std::string shownWord(std::string_view word) {
  std::string s;
  for (char c : word.substr(0, kShownWord)) s += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (word.size() > kShownWord) s += "...";
  return s;
}

bool looksBinary(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

size_t filledLines(std::string_view bytes) {
  size_t n = 0;
  bool filled = false;
  for (char c : bytes) {
    if (c == '\n') {
      n += filled ? 1 : 0;
      filled = false;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      filled = true;
    }
  }
  return n + (filled ? 1 : 0);
}

TextRows readTextRows(std::string_view bytes, size_t maxRows, bool firstRowOnly) {
  TextRows t;
  io::TextLines lines(bytes);
  for (std::string_view line; lines.next(line);) {
    const size_t lineNumber = static_cast<size_t>(lines.lineNumber());
    if (!line.empty() && line.front() == kDosEndOfFile) break;
    line = trimmedLine(line);
    if (line.empty()) continue;
    if (line.front() == '#' || line.front() == ';') {
      if (t.commentLines++ == 0) t.firstComment = trimmedLine(line.substr(1));
      continue;
    }
    // A remark after the numbers.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = trimmedLine(line.substr(0, hash));
    TextRow row;
    row.line = lineNumber;
    row.first = t.values.size();
    std::string_view bad;
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && isSeparator(line[i])) ++i;
      size_t end = i;
      while (end < line.size() && !isSeparator(line[end])) ++end;
      if (end == i) break;
      float v = 0.0f;
      if (!readTextNumber(line.substr(i, end - i), v)) {
        bad = line.substr(i, end - i);
        break;
      }
      t.values.push_back(v);
      i = end;
    }
    row.count = t.values.size() - row.first;
    if (bad.empty() && row.count > 0) {
      if (t.rows.size() == maxRows) {
        t.tooManyRows = true;
        t.values.resize(row.first);
        break;
      }
      t.rows.push_back(row);
      if (firstRowOnly) break;
    } else if (t.rows.empty()) {
      t.values.resize(row.first);
      t.headers.push_back(line);
    } else {
      t.badLine = lineNumber;
      t.badWord = shownWord(bad);
      break;
    }
  }
  return t;
}

}  // namespace qfv::formats
