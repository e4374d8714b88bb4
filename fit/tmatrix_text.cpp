#include "fit/tmatrix_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "io/format.h"
#include "io/text_lines.h"
#include "io/unit.h"

namespace qfv {

bool UnitLines::next(std::string& line) { return io::readRecord(unit_, line); }

bool BufferLines::next(std::string& line) {
  std::string_view view;
  if (!io::nextLine(text_, pos_, view)) {
    exhausted_ = true;
    return false;
  }
  ++lines_;
  line.assign(view);
  return true;
}

bool TmatrixHeader::valid() const {
  auto within = [](int32_t x, int32_t lo, int32_t hi) { return x >= lo && x <= hi; };
  if (!within(v[kLines], 1, kMaxLines)) return false;
  for (int i = kCurvature; i <= kBaseLine; ++i)
    if (!within(v[i], 0, 1)) return false;
  for (int i = kAmplitudes; i <= kWidths; ++i)
    if (!within(v[i], 0, kMaxPerKind)) return false;
  return true;
}

int32_t TmatrixHeader::paramCount() const {
  int32_t n = 0;
  for (int i = kCurvature; i < kItems; ++i) n += v[i];
  return n;
}

void TmatrixHeader::storeInto(FitModel& model) const {
  model.lineCount = v[kLines];
  model.hasCurvature = v[kCurvature];
  model.hasSlope = v[kSlope];
  model.hasBaseLine = v[kBaseLine];
  model.ampParamCount = v[kAmplitudes];
  model.posParamCount = v[kPositions];
  model.widthParamCount = v[kWidths];
}

TmatrixHeader TmatrixHeader::of(const FitModel& model) {
  TmatrixHeader h;
  h.v = {model.lineCount,     model.hasCurvature,  model.hasSlope,       model.hasBaseLine,
         model.ampParamCount, model.posParamCount, model.widthParamCount};
  return h;
}

int32_t headerInteger(float value) {
  const float t = std::trunc(value);
  if (t >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (t < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

bool readTextLine(LineSource& in, std::string& text) {
  std::string line;
  do {
    if (!in.next(line)) return false;
  } while (!line.empty() && line[0] == ';');
  if (line.size() > kTextLineLength) line.resize(kTextLineLength);
  text = line.substr(0, line.find(';'));
  return true;
}

std::string endMarkerField(std::string_view line) {
  std::string field(line.substr(0, 4));
  field.resize(4, ' ');
  return field;
}

float toChannelUnits(CoefKind kind, float value, float s, bool intensityMode) {
  switch (kind) {
    case CoefKind::kCurvature:
      return value * s * s;
    case CoefKind::kSlope:
      return value * s;
    case CoefKind::kBaseLine:
      return value;
    case CoefKind::kAmplitude:
      return intensityMode ? value / s : value;
    case CoefKind::kPosition:
    case CoefKind::kWidth:
      return value / s;
  }
  return value;
}

float toVelocityUnits(CoefKind kind, float value, float s, bool intensityMode) {
  switch (kind) {
    case CoefKind::kCurvature:
      return value / s / s;
    case CoefKind::kSlope:
      return value / s;
    case CoefKind::kBaseLine:
      return value;
    case CoefKind::kAmplitude:
      return intensityMode ? value * s : value;
    case CoefKind::kPosition:
    case CoefKind::kWidth:
      return value * s;
  }
  return value;
}

std::string copyInteger(int32_t value) { return io::formatI(value, 6); }

std::string copyCoefficient(float value) { return io::formatF(value, 18, 8); }

bool fitsCopy(float value) {
  return std::isfinite(value) && copyCoefficient(value).find('*') == std::string::npos;
}

bool LineSource::nextField(size_t width, int decimals, float& value) {
  std::string line;
  return next(line) && readFixedField(line, width, decimals, value);
}

bool readFixedField(std::string_view record, size_t width, int decimals, float& value) {
  std::string s;
  for (char c : record.substr(0, width))
    if (c != ' ' && c != '\t') s.push_back(c);
  if (s.empty()) {
    value = 0.0f;
    return true;
  }
  size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  std::string digits;
  bool point = false;
  size_t fractionDigits = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      if (point) ++fractionDigits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return false;
  long exponent = 0;
  if (i < s.size()) {
    const char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++i;
    else if (c != '+' && c != '-') return false;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      if (exponent < 1000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (minus) exponent = -exponent;
  }
  if (!point) {
    fractionDigits = static_cast<size_t>(decimals > 0 ? decimals : 0);
    if (digits.size() < fractionDigits) digits.insert(0, fractionDigits - digits.size(), '0');
  }
  // Digits with the point placed, in the form the locale-free converter reads.
  std::string text = negative ? "-" : "";
  text += digits.substr(0, digits.size() - fractionDigits);
  if (text.empty() || text == "-") text += '0';
  text += '.';
  text += digits.substr(digits.size() - fractionDigits);
  text += 'e' + std::to_string(exponent);
  float parsed = 0.0f;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace qfv
