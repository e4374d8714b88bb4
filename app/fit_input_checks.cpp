#include "app/fit_input_checks.h"
#include "dialogs/working_forms.h"

#include <cstdlib>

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

// The numbers of a line, separated by blanks, tabs or commas as list-directed input takes them.
int numbersOnLine(const std::string& line) {
  int count = 0;
  std::string token;
  for (size_t i = 0; i <= line.size(); ++i) {
    const char c = i < line.size() ? line[i] : ' ';
    if (c == ' ' || c == '\t' || c == ',' || c == ';') {
      if (isNumber(token)) ++count;
      token.clear();
    } else {
      token += c;
    }
  }
  return count;
}

}  // namespace

std::vector<std::string> spectrumInputWarnings(const std::string& bytes) {
  std::vector<std::string> warnings;
  if (probeSpectrumBytes(bytes) != kReadAscii) return warnings;
  size_t pos = bytes.find('\n');  // the title line
  int values = 0, manyNumbers = 0, firstManyLine = 0, lineNumber = 1;
  while (pos != std::string::npos && pos + 1 < bytes.size()) {
    const size_t start = pos + 1;
    pos = bytes.find('\n', start);
    std::string line = bytes.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == 0x1A) break;  // DOS end of file
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    ++values;
    if (numbersOnLine(line) > 1 && values <= kMaxChannels) {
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
