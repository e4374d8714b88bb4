// The formats' names, their detection by content, and the choice of reader.
#include "spectrum/formats/spectrum_formats.h"

#include <array>
#include <bit>

#include "spectrum/formats/text_rows.h"
#include "spectrum/spectrum_reader.h"

namespace qfv {

namespace {

struct FormatName {
  SpectrumFormat format;
  std::string_view name;
};
// The first name of a format is the one the outputs give.
constexpr std::array<FormatName, 10> kNames{{
    {SpectrumFormat::kAsc, "asc"},
    {SpectrumFormat::kUnf, "unf"},
    {SpectrumFormat::kCounts, "counts"},
    {SpectrumFormat::kColumns, "xy"},
    {SpectrumFormat::kWissel, "ws5"},
    {SpectrumFormat::kWissel, "w98"},
    {SpectrumFormat::kMpa, "mpa"},
    {SpectrumFormat::kChn, "chn"},
    {SpectrumFormat::kMcs, "mcs"},
    {SpectrumFormat::kUnknown, "unknown"},
}};

int16_t firstWord(std::string_view b) {
  return b.size() < 2 ? 0
                      : static_cast<int16_t>(static_cast<uint8_t>(b[0]) | (static_cast<uint8_t>(b[1]) << 8));
}

// An XML document: markup after an optional byte-order mark and blanks.
bool startsAsXml(std::string_view b) {
  if (b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  const size_t a = b.find_first_not_of(" \t\r\n");
  return a != std::string_view::npos && b[a] == '<';
}

// A line "[DATA0,..." or "[TDAT0,...": found by its bracket, which numbers have none of.
bool hasMpaSection(std::string_view b) {
  for (size_t at = b.find('['); at != std::string_view::npos; at = b.find('[', at + 1)) {
    if (at > 0 && b[at - 1] != '\n') continue;
    const std::string_view kind = b.substr(at + 1, 4);
    if ((kind == "DATA" || kind == "TDAT") && b.find(',', at) < b.find('\n', at)) return true;
  }
  return false;
}

// The smallest count of channels a file of counts without a title is taken for by its length.
constexpr size_t kSmallestPlainCounts = 16;

}  // namespace

std::string_view spectrumFormatName(SpectrumFormat format) {
  for (const FormatName& n : kNames)
    if (n.format == format) return n.name;
  return "unknown";
}

SpectrumFormat spectrumFormatNamed(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const FormatName& n : kNames)
    if (n.name == lower && n.format != SpectrumFormat::kUnknown) return n.format;
  return SpectrumFormat::kUnknown;
}

std::string spectrumFormatNames() {
  std::string s;
  for (const FormatName& n : kNames) {
    if (n.format == SpectrumFormat::kUnknown) continue;
    if (!s.empty()) s += '|';
    s += n.name;
  }
  return s;
}

SpectrumFormat detectSpectrumFormat(std::string_view bytes) {
  if (probeSpectrumBytes(bytes) == kReadUnformatted) return SpectrumFormat::kUnf;
  // Their marks start no text: a file cut short is still theirs, and its reader says where it ends.
  if (firstWord(bytes) == -1) return SpectrumFormat::kChn;
  if (firstWord(bytes) == -4) return SpectrumFormat::kMcs;
  if (formats::looksBinary(bytes)) return SpectrumFormat::kUnknown;
  if (startsAsXml(bytes)) return SpectrumFormat::kWissel;
  if (hasMpaSection(bytes)) return SpectrumFormat::kMpa;
  // The lines up to the first of numbers tell; the readers check the rest.
  const formats::TextRows t = formats::readTextRows(bytes, kMaxImportedChannels, true);
  const bool dos = probeSpectrumBytes(bytes) == kReadAscii;
  if (t.rows.empty()) return dos ? SpectrumFormat::kAsc : SpectrumFormat::kUnknown;
  if (t.rows.front().count >= 2) return SpectrumFormat::kColumns;
  if (t.commentLines > 0 || t.headers.size() > 1) return SpectrumFormat::kCounts;
  // A title line, or an empty one, before the numbers: the DOS file.
  if (t.headers.size() == 1 || t.rows.front().line != 1) return dos ? SpectrumFormat::kAsc : SpectrumFormat::kCounts;
  // One number a line from the first line on. Spectra have a power of two of channels: a file
  // of as many lines has no title; one with a line more has one.
  const size_t n = formats::filledLines(bytes);
  if (n >= kSmallestPlainCounts && std::has_single_bit(n)) return SpectrumFormat::kCounts;
  return dos ? SpectrumFormat::kAsc : SpectrumFormat::kCounts;
}

ImportOutcome readSpectrumOfFormat(SpectrumFormat format, std::string_view bytes) {
  switch (format) {
    case SpectrumFormat::kCounts: return readCountsFile(bytes);
    case SpectrumFormat::kColumns: return readColumnsFile(bytes);
    case SpectrumFormat::kWissel: return readWisselFile(bytes);
    case SpectrumFormat::kMpa: return readMpaFile(bytes);
    case SpectrumFormat::kChn: return readChnFile(bytes);
    case SpectrumFormat::kMcs: return readMcsFile(bytes);
    case SpectrumFormat::kAsc:
    case SpectrumFormat::kUnf:
    case SpectrumFormat::kUnknown: break;
  }
  ImportOutcome o;
  o.error = "it is in none of the formats read here";
  return o;
}

}  // namespace qfv
