#include "spectrum/spectrum_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "io/unit.h"

namespace qfv {

namespace {

constexpr float kSmallest = 1.0E-4f;
constexpr float kLargest = 1.0E8f;

int32_t clampedCount(int32_t count) { return count < 0 ? 0 : (count > kMaxChannels ? kMaxChannels : count); }

// E14.8: "0." (or "-.") and eight digits, then E, the exponent sign and two digits. The
// digits are those of the shortest decimal that reads back as the same single-precision
// value (so 5.0E-5 shows as 5 and zeros), rounded to eight when it needs nine.
std::string exponentText(float value) {
  if (!std::isfinite(value)) return std::string(14, '*');
  char scientific[32];
  float a = std::fabs(value);
  auto [end, ec] = std::to_chars(scientific, scientific + sizeof scientific - 1, a, std::chars_format::scientific);
  *end = '\0';
  std::string mantissa(scientific, static_cast<size_t>(std::strchr(scientific, 'e') - scientific));
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  if (ec != std::errc() || digits.size() > 8) {
    std::snprintf(scientific, sizeof scientific, "%.7e", static_cast<double>(a));
    digits.assign(1, scientific[0]);
    digits.append(scientific + 2, 7);
  }
  digits.resize(8, '0');
  // d.ddde[+-]xx means 0.dddd with the exponent plus one.
  int exponent = std::atoi(std::strchr(scientific, 'e') + 1) + 1;
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return std::string(value < 0.0f ? "-." : "0.") + digits + tail;
}

}  // namespace

std::string countText(float value) {
  if (value == 0.0f) return "0";
  float a = std::fabs(value);
  if (!(a >= kSmallest && a < kLargest)) return exponentText(value);
  // Halves away from zero, in single precision, then the fraction dropped.
  float rounded = value >= 0.0f ? value + 0.5f : value - 0.5f;
  long long whole = static_cast<long long>(std::fabs(rounded));
  return std::string(rounded < 0.0f ? " -" : " ") + std::to_string(whole);
}

std::vector<io::Record> unformattedSpectrumRecords(const Title& title, const float* counts, int32_t count) {
  std::vector<io::Record> records(2);
  io::putInt32(records[0], count > kMaxChannels ? kMaxChannels : count);
  io::putText(records[0], title.view());
  for (int32_t i = 0; i < clampedCount(count); ++i) io::putFloat(records[1], counts[i]);
  return records;
}

std::vector<std::string> asciiSpectrumLines(const Title& title, const float* counts, int32_t count) {
  std::vector<std::string> lines;
  lines.push_back(title.str());
  for (int32_t i = 0; i < clampedCount(count); ++i) lines.push_back(countText(counts[i]));
  return lines;
}

bool writeSpectrumToUnit(int unit, bool ascii, const Title& title, const float* counts, int32_t count) {
  io::Unit* u = io::unit(unit);
  if (!u) return false;
  if (ascii) {
    for (const std::string& line : asciiSpectrumLines(title, counts, count))
      if (!u->writeRecord(line, true)) return false;
    return true;
  }
  for (const io::Record& r : unformattedSpectrumRecords(title, counts, count))
    if (!u->writeBinaryRecord(r)) return false;
  return true;
}

}  // namespace qfv
