#include "job/fit_input_checks.h"

#include <cstdlib>
#include <cstring>

#include "io/text_lines.h"
#include "state/state.h"
#include "spectrum/spectrum_reader.h"

namespace qfv::batch {

namespace {

bool isNumber(const std::string& token) {
  if (token.empty()) return false;
  std::string t = token;
  for (char& c : t)
    if (c == 'D' || c == 'd') c = 'E';
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size();
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// The numbers of a line, separated by blanks, tabs or commas as list-directed input takes them.
int numbersOnLine(std::string_view line) {
  int count = 0;
  std::string token;
  for (size_t i = 0; i <= line.size(); ++i) {
    const char c = i < line.size() ? line[i] : ' ';
    if (isSeparator(c)) {
      if (isNumber(token)) ++count;
      token.clear();
    } else {
      token += c;
    }
  }
  return count;
}

// More than one token: only then can a line hold more than one number, and only then are its
// tokens converted.
bool severalTokens(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && isSeparator(line[i])) ++i;
  while (i < line.size() && !isSeparator(line[i])) ++i;
  while (i < line.size() && isSeparator(line[i])) ++i;
  return i < line.size();
}

// Whether the lines after the title can give a warning at all, in one pass over vectors of
// bytes: a line of two tokens has a token character followed by a separator, and more values
// than channels need more lines than that.
bool warningPossible(std::string_view body) {
  typedef unsigned char Bytes __attribute__((vector_size(16)));
  constexpr size_t kWidth = sizeof(Bytes);
  auto separators = [](Bytes c) { return (c == ' ') | (c == '\t') | (c == ',') | (c == ';'); };
  const char* const b = body.data();
  const size_t size = body.size();
  // i + 1 < size: a line end in the last byte starts no line.
  size_t lineEnds = 0;
  bool tokenThenSeparator = false;
  size_t i = 0;
  if (size > kWidth) {
    Bytes found = {};
    Bytes ends = {};  // line ends by lane, emptied before a lane can overflow
    int rounds = 0;
    auto emptyEnds = [&] {
      for (size_t k = 0; k < kWidth; ++k) lineEnds += ends[k];
      ends = Bytes{};
      rounds = 0;
    };
    for (; i + kWidth < size; i += kWidth) {
      Bytes c, next;
      std::memcpy(&c, b + i, kWidth);
      std::memcpy(&next, b + i + 1, kWidth);
      const Bytes end = c == '\n';
      found |= separators(next) & ~separators(c) & ~end;
      ends -= end;
      if (++rounds == 255) emptyEnds();
    }
    emptyEnds();
    for (size_t k = 0; k < kWidth; ++k) tokenThenSeparator |= found[k] != 0;
  }
  for (; i + 1 < size; ++i) {
    const char c = b[i];
    const char next = b[i + 1];
    tokenThenSeparator |= isSeparator(next) && !isSeparator(c) && c != '\n';
    lineEnds += c == '\n';
  }
  return tokenThenSeparator || lineEnds + 1 > static_cast<size_t>(kMaxChannels);
}

}  // namespace

std::vector<std::string> spectrumInputWarnings(std::string_view bytes) {
  std::vector<std::string> warnings;
  if (probeSpectrumBytes(bytes) != kReadAscii) return warnings;
  io::TextLines lines(bytes);
  std::string_view line;
  // A title without a line end has no counts after it.
  if (!lines.next(line) || lines.position() > bytes.size() || !warningPossible(bytes.substr(lines.position())))
    return warnings;
  int values = 0, manyNumbers = 0, firstManyLine = 0;
  while (lines.next(line)) {
    const int lineNumber = lines.lineNumber();
    if (!line.empty() && line[0] == 0x1A) break;  // DOS end of file
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    ++values;
    if (values <= kMaxChannels && severalTokens(line) && numbersOnLine(line) > 1) {
      if (manyNumbers++ == 0) firstManyLine = lineNumber;
    }
  }
  if (manyNumbers > 0)
    warnings.push_back(std::to_string(manyNumbers) + (manyNumbers == 1 ? " line holds" : " lines hold") +
                       " more than one number (the first at line " + std::to_string(firstManyLine) +
                       "); the program reads the first number of each line as the count, so a velocity and "
                       "counts file is read as its first column");
  if (values > kMaxChannels)
    warnings.push_back("it holds " + std::to_string(values) + " values; a spectrum has at most " +
                       std::to_string(kMaxChannels) + " channels, so the rest is not read");
  return warnings;
}

}  // namespace qfv::batch
