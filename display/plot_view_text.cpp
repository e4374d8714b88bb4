// Texts of the plot view: header, status and help lines, the Hercules number fields, the
// printed axis name; and its base line.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/plot_view.h"
#include "io/format.h"
#include "platform/clock.h"

namespace qfv::view {

namespace {

// Cuts trailing blanks and control characters only; leading blanks stay. The unsigned comparison
// keeps characters above 127, which would be negative where char is signed.
std::string trimmed(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(0, end));
}

// Three I2 fields separated by ":"; years from 2000 on show their last two digits.
std::string threeFields(int a, int b, int c) {
  return io::formatI(a, 2) + ":" + io::formatI(b, 2) + ":" + io::formatI(c, 2);
}

// Digits of the integer part of |value| (no sign).
std::string integerDigits(double magnitude) {
  char buffer[64];
  // The floor comes first because %.0f rounds: 2.7 must give 2, not 3. The largest float has 39
  // digits, so the buffer holds it.
  std::snprintf(buffer, sizeof buffer, "%.0f", std::floor(magnitude));
  return buffer;
}

// A sign column and the digits, left-aligned in width characters; digits that do not fit
// show "%" in the sign column and the leading digits.
std::string signedField(bool negative, const std::string& digits, size_t width) {
  std::string field(1, negative ? '-' : ' ');
  // One column belongs to the sign: in width 5, 1234 fits, while 12345 becomes "%1234". The mark
  // takes the sign's place, so an overflowing negative number loses its minus.
  if (digits.size() > width - 1) {
    field[0] = '%';
    field += digits.substr(0, width - 1);
  } else {
    field += digits;
  }
  field.resize(width, ' ');
  return field;
}

// A channel outside the capacity reads as 0 instead of indexing past the array.
float channelContent(const SpectrumData& data, int32_t c) {
  return c >= 1 && c <= kMaxChannels ? data.counts[static_cast<size_t>(c - 1)] : 0.0f;
}

// A file's text shown through the console: the characters the console would act on
// (bell, backspace, line feed, carriage return, escape) show as blanks.
std::string shownText(std::string text) {
  // Replaced one for one, so the length and the columns of the text do not change.
  for (char& c : text)
    if (c == 7 || c == 8 || c == 10 || c == 13 || c == 27) c = ' ';
  return text;
}

}  // namespace

// At least 1 even for an empty spectrum, so a window always has a channel, and never more than
// counts can be indexed with.
int32_t viewChannels(const SpectrumData& data) { return std::clamp(data.channelCount, 1, kMaxChannels); }

float computeBaseLine(const SpectrumData& data, int32_t first, int32_t last) {
  const int32_t n = viewChannels(data);
  const auto content = [&data](int32_t i) { return data.counts[static_cast<size_t>(i - 1)]; };
  float sum = 0.0f;
  // Starts at the 20 channels of each edge and drops by one for each empty channel, which leaves
  // the mean to the non-empty ones. In a window under 40 channels the two runs overlap and shared
  // channels weigh twice.
  int32_t count = 40;
  const auto take = [&](int32_t i) {
    if (i < 1 || i > n || i > kMaxChannels) return;
    sum += content(i);
    if (content(i) == 0.0f) --count;
  };
  for (int32_t i = first; i <= first + 19; ++i) take(i);
  for (int32_t i = last - 19; i <= last; ++i) take(i);
  // Reached when all 40 edge readings were zero: the search goes outward from the window, up to 20
  // filled channels on the left, then on the right until there are 40 in all. If the left gives 5,
  // the right may add 35. Channels 1 and n are left out.
  if (count <= 0) {
    sum = 0.0f;
    count = 0;
    for (int32_t i = std::min(first, n); i >= 2 && count < 20; --i)
      if (content(i) > 0.0f) {
        sum += content(i);
        ++count;
      }
    for (int32_t i = std::max(last, 1); i <= n - 1 && count < 40; ++i)
      if (content(i) > 0.0f) {
        sum += content(i);
        ++count;
      }
  }
  // Fewer than three channels are too few for a mean, so the fixed 1000 stands in; this also
  // covers a count of 0.
  return count > 2 ? sum / static_cast<float>(count) : 1000.0f;
}

std::string fileLine(const SpectrumData& data) {
  std::string line(78, ' ');
  line.replace(0, 6, " FILE:");
  const std::string name = shownText(trimmed(data.fileName.view()));
  // Both lengths are cut to the same 72 characters, so the line stays 78 long. The date written
  // next covers whatever a name has beyond its 51st character.
  line.replace(6, std::min(name.size(), line.size() - 6), name.substr(0, line.size() - 6));
  const ClockReading c = readClock();
  line.replace(57, 8, threeFields(c.day, c.month, c.year % 100));
  line.replace(68, 8, threeFields(c.hour, c.minute, c.second));
  return line;
}

std::string titleText(const SpectrumData& data) { return shownText(trimmed(data.title.view())); }

// Does not ask whether the session is calibrated; the status texts check that before calling. On a
// linear scale with centre 256 and factor 0.5, channel 260 gives 2.
float cursorVelocity(const Session& s, int32_t channel) {
  const Calibration& c = s.calibration;
  if (s.flags.linearScale) return (static_cast<float>(channel) - c.calCentre) * c.calFactor;
  return channel >= 1 && channel <= kMaxChannels ? c.velocity[static_cast<size_t>(channel - 1)] : 0.0f;
}

std::string biosStatusLine(const Session& s, int32_t channel, float baseLine) {
  const float v = channelContent(s.spectrum, channel);
  // The bracketed number is positive where the counts lie below the base line.
  std::string line = " Chn:" + io::formatI(channel, 4) + "  Counts:" + io::formatF(v, 11, 0) + " (" +
                     io::formatF(baseLine - v, 9, 0) + ")";
  if (s.flags.calibrated) line += "  Vel=" + io::formatF(cursorVelocity(s, channel), 9, 4);
  return line;
}

std::string herculesStatusLine(const Session& s, int32_t channel, float baseLine) {
  const float content = channelContent(s.spectrum, channel);
  // Each field has a fixed width, so the text is 47 characters for any value and a redraw in the
  // same place covers the old one.
  return "Chn:" + herculesChannelField(channel) + " Counts:" + herculesCountField(content) + " ( " +
         herculesCountField(baseLine - content) + " ) ";
}

std::string herculesVelocityText(const Session& s, int32_t channel) {
  return s.flags.calibrated ? "Vel= " + herculesVelocityField(cursorVelocity(s, channel)) : std::string();
}

std::string axisNameLine(const Session& s, bool hercules) {
  const bool calibrated = s.flags.calibrated;
  std::string line(hercules || calibrated ? 29 : 27, ' ');
  line += calibrated ? " Velocity (mm/s)" : " Velocity (channels)";
  // The BIOS text is longer than an 80-column row, as it stands in for both the status and the
  // help line.
  line.resize(hercules ? 80 : (calibrated ? 150 : 148), ' ');
  return line;
}

std::string herculesHelpLine() {
  return std::string("<- ->(SH/CTRL):move curs  ") + '\x12' + ":zoom  E:edit *:prtsc  F10:quit ";
}

std::string biosHelpLine() { return std::string(" <- ->(SH/CTRL):move curs  ") + '\x12' + ":zoom  E:edit  *:prtsc  F10:quit"; }

std::string herculesChannelField(int32_t value) {
  // Widened to double before fabs, since the magnitude of the most negative int32_t does not fit
  // an int32_t.
  return signedField(value < 0, integerDigits(std::fabs(static_cast<double>(value))), 5);
}

std::string herculesCountField(float value) {
  // A NaN shows as a blank field. Other values lose their fraction but keep their sign, so -0.5
  // shows as "-0".
  if (value != value) return signedField(false, "", 12);
  return signedField(value < 0.0f, integerDigits(std::fabs(static_cast<double>(value))), 12);
}

std::string herculesVelocityField(float value) {
  if (value != value) return signedField(false, "", 12);
  const double a = std::fabs(static_cast<double>(value));
  // Fewer decimals as the number grows; from 1000 on only the point remains, as in "1234.".
  const int decimals = a < 10.0 ? 5 : (a < 100.0 ? 3 : (a < 1000.0 ? 1 : 0));
  const double scale = std::pow(10.0, decimals);
  // Truncates once and takes both parts from the result, so they agree: 2.0625 gives 206250, whole
  // 2 and remainder 6250, which the zero padding to five digits turns into "2.06250".
  const double scaled = std::floor(a * scale);
  const double whole = std::floor(scaled / scale);
  std::string digits = integerDigits(whole) + ".";
  if (decimals > 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*.0f", decimals, scaled - whole * scale);
    digits += buffer;
  }
  return signedField(value < 0.0f, digits, 12);
}

}  // namespace qfv::view
