// The ASCII .mpa file of an MPA acquisition system: a header of [SECTION] lines and key=value
// settings, then each spectrum after a line [DATA0,1024 ] (or [TDAT0,1024]) naming its length,
// one count a line. The first spectrum is read.
#include <charconv>

#include "io/text_lines.h"
#include "spectrum/formats/spectrum_formats.h"
#include "spectrum/formats/text_rows.h"

namespace qfv {

namespace {

ImportOutcome failed(std::string why) {
  ImportOutcome o;
  o.error = std::move(why);
  return o;
}

// "[DATA0,1024 ]": true for a data section's line, with its declared length (0 when unreadable).
bool dataSection(std::string_view line, std::string_view& name, size_t& length, bool& lengthRead) {
  if (line.size() < 6 || line.front() != '[') return false;
  const std::string_view kind = line.substr(1, 4);
  if (kind != "DATA" && kind != "TDAT") return false;
  const size_t close = line.find(']');
  const size_t comma = line.find(',');
  if (close == std::string_view::npos || comma == std::string_view::npos || comma > close) return false;
  name = line.substr(0, close + 1);
  const std::string_view digits = formats::trimmedLine(line.substr(comma + 1, close - comma - 1));
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  lengthRead = ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
  length = lengthRead && n <= kMaxImportedChannels ? static_cast<size_t>(n) : kMaxImportedChannels + 1;
  return true;
}

}  // namespace

ImportOutcome readMpaFile(std::string_view bytes) {
  io::TextLines lines(bytes);
  auto nextLine = [&](std::string_view& line) {
    if (!lines.next(line)) return false;
    line = formats::trimmedLine(line);
    return true;
  };
  std::string_view line;
  std::string_view section;
  size_t length = 0;
  bool lengthRead = false;
  bool found = false;
  while (!found && nextLine(line)) found = dataSection(line, section, length, lengthRead);
  if (!found) return failed("it has no [DATA0,n] section");
  const std::string shown = formats::shownWord(section);
  if (!lengthRead) return failed("line " + std::to_string(lines.lineNumber()) + ": " + shown + " does not say how many channels follow");
  if (length > kMaxImportedChannels)
    return failed(shown + " declares more than " + std::to_string(kMaxImportedChannels) + " channels");
  if (length == 0) return failed(shown + " declares no channels");
  ImportOutcome o;
  ImportedSpectrum& s = o.spectrum;
  s.counts.reserve(length);
  while (s.counts.size() < length && nextLine(line)) {
    if (line.empty()) continue;
    if (line.front() == '[') break;
    float v = 0.0f;
    if (!formats::readTextNumber(line, v))
      return failed("line " + std::to_string(lines.lineNumber()) + ": \"" + formats::shownWord(line) + "\" is not a count");
    s.counts.push_back(v);
  }
  if (s.counts.size() < length)
    return failed(shown + " declares " + std::to_string(length) + " channels, " + std::to_string(s.counts.size()) +
                  " follow");
  size_t more = 0;
  std::string_view other;
  size_t otherLength = 0;
  bool otherRead = false;
  while (nextLine(line)) more += dataSection(line, other, otherLength, otherRead) ? 1 : 0;
  if (more > 0)
    s.notes.push_back("the first spectrum, " + shown + ", is read; the file holds " + std::to_string(more) + " more");
  s.format = SpectrumFormat::kMpa;
  o.ok = true;
  return o;
}

}  // namespace qfv
