// The two spectrum file formats on a file's bytes: the format probe and the decoders.
#include <bit>
#include <cfloat>
#include <cstring>
#include <charconv>
#include <cmath>
#include <string>

#include "io/record_file.h"
#include "io/text_lines.h"
#include "spectrum/spectrum_reader.h"

namespace qfv {

namespace {

constexpr uint8_t kFileMark = 0x4B;
constexpr uint8_t kContinuedBlock = 0x81;
constexpr size_t kLastBlockMax = 0x80;
constexpr size_t kEndMark = 0x82;
constexpr size_t kHeaderBytes = 76;  // channel count and title
constexpr size_t kTitleLength = 72;
constexpr size_t kProbeField = 30;
constexpr char kDosEndOfFile = 0x1A;

uint8_t byteAt(std::string_view bytes, size_t i) { return static_cast<uint8_t>(bytes[i]); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A real in the forms Fortran input accepts: optional sign, digits with an optional point,
// an optional exponent (E or D with optional sign, or a sign alone) and digits. Values
// beyond the single-precision range are refused. The digits go to the double converter and
// its value is rounded to single precision.
bool parseRealAnyForm(std::string_view text, float& value) {
  size_t i = 0;
  std::string normal;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') normal.push_back('-');
    ++i;
  }
  size_t mantissaDigits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (isDigit(c)) {
      ++mantissaDigits;
      normal.push_back(c);
    } else if (c == '.' && !point) {
      point = true;
      normal.push_back(c);
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return false;
  if (i < text.size()) {
    char c = text[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++i;
    else if (c != '+' && c != '-') return false;
    normal.push_back('e');
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal.push_back(text[i++]);
    size_t exponentDigits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++exponentDigits) normal.push_back(text[i]);
    if (exponentDigits == 0 || i != text.size()) return false;
  }
  double d = 0.0;
  auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), d);
  if (end != normal.data() + normal.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is an error.
    if (normal.find("e-") == std::string::npos) return false;
    d = 0.0;
  } else if (ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return false;
  value = static_cast<float>(d);
  return true;
}

// Powers of ten a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;
constexpr int kMaxExactDigits = 15;  // below 2^53: the digits are an exact double

// parseRealAnyForm, with the common short forms done here: up to 15 digits and a power of
// ten up to 22 are exact doubles, so one multiplication or division rounds the decimal
// value once, as the double converter does. Everything else goes to parseRealAnyForm.
bool parseReal(std::string_view text, float& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Beyond 15 digits the mantissa may wrap; it is not used then.
  uint64_t mantissa = 0;
  const char* const whole = p;
  for (; p < end && isDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
  int digits = static_cast<int>(p - whole);
  int fractionDigits = 0;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    for (; p < end && isDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    fractionDigits = static_cast<int>(p - fraction);
    digits += fractionDigits;
  }
  if (digits == 0 || digits > kMaxExactDigits) return parseRealAnyForm(text, value);
  int exponent = 0;
  if (p < end) {
    if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') ++p;
    else if (*p != '+' && *p != '-') return false;
    bool minus = false;
    if (p < end && (*p == '+' || *p == '-')) minus = *p++ == '-';
    if (p == end || end - p > 3) return parseRealAnyForm(text, value);
    for (; p < end; ++p) {
      if (!isDigit(*p)) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    if (minus) exponent = -exponent;
  }
  const int scale = exponent - fractionDigits;
  if (scale < -kMaxExactPower || scale > kMaxExactPower) return parseRealAnyForm(text, value);
  const double m = static_cast<double>(mantissa);
  double d = scale >= 0 ? m * kExactPowers[scale] : m / kExactPowers[-scale];
  if (negative) d = -d;
  if (std::fabs(d) > FLT_MAX) return false;
  value = static_cast<float>(d);
  return true;
}

// The probe's field: the first 30 characters, blanks ignored, a comma ends it, all blank is 0.
bool readProbeField(std::string_view line, float& value) {
  std::string field;
  for (char c : line.substr(0, kProbeField)) {
    if (c == ',') break;
    if (c != ' ' && c != '\t') field.push_back(c);
  }
  if (field.empty()) {
    value = 0.0f;
    return true;
  }
  return parseReal(field, value);
}

enum class CountLine { kValue, kNull, kBlank, kError };

// One count line read free-form: only the first item counts; an empty first item (a
// comma) or a slash gives no value.
CountLine readCountLine(std::string_view line, float& value) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size()) return CountLine::kBlank;
  if (line[i] == ',' || line[i] == '/') return CountLine::kNull;
  size_t end = i;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != ',' && line[end] != '/') ++end;
  return parseReal(line.substr(i, end - i), value) ? CountLine::kValue : CountLine::kError;
}

// A count line from at that holds blanks, then 1 to 15 digits, then its end or a character
// that ends the first item: the digits' value, and where the next line starts (0 for any
// other line).
size_t countLineDigits(std::string_view bytes, size_t at, uint64_t& value) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* p = begin + at;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  const char* const first = p;
  uint64_t m = 0;
  if (std::endian::native == std::endian::little && end - p > 8) {
    // Up to eight digits at once: the first byte that is not a digit, then the digits'
    // value from the bytes before it.
    uint64_t x;
    std::memcpy(&x, p, 8);
    const uint64_t notDigit = ((x + 0x4646464646464646u) | (x - 0x3030303030303030u)) & 0x8080808080808080u;
    const int digits = notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
    if (digits == 0) return 0;
    if (digits < 8) {
      uint64_t v = (x - 0x3030303030303030u) << (8 * (8 - digits));
      v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
      v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
      v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
      m = v;
      p += digits;
    }
  }
  if (p == first)
    while (p < end && isDigit(*p) && p - first < kMaxExactDigits) m = m * 10 + static_cast<uint64_t>(*p++ - '0');
  if (p == first || (p < end && isDigit(*p))) return 0;
  value = m;
  if (p == end) return bytes.size();
  if (*p == '\n') return static_cast<size_t>(p - begin) + 1;
  if (*p == '\r') {
    if (p + 1 == end) return bytes.size();
    return p[1] == '\n' ? static_cast<size_t>(p - begin) + 2 : 0;
  }
  if (*p != ' ' && *p != '\t' && *p != ',' && *p != '/') return 0;
  const size_t lineEnd = bytes.find('\n', static_cast<size_t>(p - begin));
  return lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
}

int32_t decodeAscii(std::string_view bytes, Title& title, ChannelCounts& buffer, int32_t& count) {
  io::TextLines lines(bytes);
  std::string_view line;
  if (!lines.next(line)) return kReadTitleFailed;
  title = line.substr(0, kTitleLength);
  int32_t n = 0;
  while (n < kMaxChannels) {
    // The common line, blanks and up to 15 digits, is read here as the general path below
    // reads it.
    const size_t at = lines.position();
    if (at < bytes.size()) {
      uint64_t digits = 0;
      const size_t next = countLineDigits(bytes, at, digits);
      if (next != 0) {
        buffer[static_cast<size_t>(n++)] = static_cast<float>(static_cast<double>(digits));
        lines.moveTo(next);
        continue;
      }
    }
    if (!lines.next(line)) break;
    if (!line.empty() && line[0] == kDosEndOfFile) break;
    float v = 0.0f;
    switch (readCountLine(line, v)) {
      case CountLine::kBlank:
        break;
      case CountLine::kNull:
        ++n;
        break;
      case CountLine::kValue:
        buffer[static_cast<size_t>(n++)] = v;
        break;
      case CountLine::kError:
        return kReadCountFailed;
    }
  }
  count = n;
  return kReadAscii;
}

int32_t decodeUnformatted(std::string_view bytes, Title& title, ChannelCounts& buffer, int32_t& count) {
  std::vector<io::Record> records;
  // A fault after the second record does not concern the spectrum.
  io::decodeRecords(bytes, records);
  if (records.empty() || records[0].size() < kHeaderBytes) return kReadTitleFailed;
  size_t pos = 0;
  int32_t n = io::getInt32(records[0], pos);
  title = io::getText(records[0], pos, kTitleLength);
  if (records.size() < 2 || n > kMaxChannels) return kReadCountFailed;
  const io::Record& data = records[1];
  size_t wanted = n > 0 ? static_cast<size_t>(n) : 0;
  if (data.size() < 4 * wanted) return kReadCountFailed;
  pos = 0;
  for (size_t i = 0; i < wanted; ++i) buffer[i] = io::getFloat(data, pos);
  count = n;
  return kReadUnformatted;
}

}  // namespace

int32_t probeSpectrumBytes(std::string_view bytes) {
  if (bytes.size() >= 2 && byteAt(bytes, 0) == kFileMark) {
    size_t l = byteAt(bytes, 1);
    if (l + 3 < bytes.size() && byteAt(bytes, l + 2) == l && byteAt(bytes, l + 3) == kContinuedBlock)
      return kReadUnformatted;
    // A spectrum of up to 32 channels has its counts in one block; its header is still framed
    // as the 76 bytes of channel count and title, and so is that block, or a text line
    // starting "KL" with "L" in column 79 would pass.
    // The end mark in its place is framing too: a file without counts (read as code -5).
    const size_t block = kHeaderBytes + 3;
    if (l == kHeaderBytes && bytes.size() > block && byteAt(bytes, kHeaderBytes + 2) == l) {
      const size_t r = byteAt(bytes, block);
      if (r == kEndMark) return kReadUnformatted;
      if (r <= kLastBlockMax && bytes.size() > block + r + 1 && byteAt(bytes, block + r + 1) == r)
        return kReadUnformatted;
    }
  }
  // The second line starts after the first line end; a file ending there has an empty one.
  io::TextLines lines(bytes);
  std::string_view line;
  if (!lines.next(line) || lines.position() > bytes.size()) return kReadUnknownFormat;
  if (!lines.next(line)) line = {};
  float value = 0.0f;
  return readProbeField(line, value) ? kReadAscii : kReadUnknownFormat;
}

int32_t decodeSpectrumBytes(std::string_view bytes, Title& title, ChannelCounts& counts, int32_t& count) {
  int32_t code = probeSpectrumBytes(bytes);
  if (code < 0) return code;
  ChannelCounts buffer;
  for (int i = 0; i < kMaxChannels; ++i) buffer[static_cast<size_t>(i)] = static_cast<float>(i + 1);
  Title newTitle;
  int32_t n = 0;
  code = code == kReadUnformatted ? decodeUnformatted(bytes, newTitle, buffer, n)
                                  : decodeAscii(bytes, newTitle, buffer, n);
  if (code < 0) return code;
  if (n < 1) return kReadNoChannels;
  std::copy(buffer.begin(), buffer.begin() + n, counts.begin());
  title = newTitle;
  count = n;
  return code;
}

}  // namespace qfv
