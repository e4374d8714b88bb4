/*
 * Turns a title and counts into ASCII lines or two binary records and sends them to a unit. The
 * builders work in memory only, writeSpectrumToUnit expects a unit that is already open, and
 * writeSpectrumFile opens and closes one around it. The session is only read while writing; format
 * option and file name change through separate calls.
 */
#include "spectrum/spectrum_writer.h"

#include <cmath>

#include "dos/open_file.h"
#include "io/format.h"
#include "io/unit.h"
#include "spectrum/file_names.h"

namespace qfv {

namespace {

constexpr int kSpectrumUnit = 3;
constexpr float kSmallest = 1.0E-4f;
constexpr float kLargest = 1.0E8f;

// Keeps the loops over counts within 0 to 1024, so a negative count writes no channels and a large
// one stops at the session's array size.
int32_t clampedCount(int32_t count) { return count < 0 ? 0 : (count > kMaxChannels ? kMaxChannels : count); }

}  // namespace

std::string countText(float value) {
  if (value == 0.0f) return "0";
  float a = std::fabs(value);
  // Infinity and NaN have no digits to print, so they fill the width of the exponent form with
  // stars.
  if (!std::isfinite(value)) return std::string(14, '*');
  // The limits apply to the magnitude: 99999992 is still written as an integer, 1.0E8 takes the
  // exponent form.
  if (!(a >= kSmallest && a < kLargest)) return io::formatE(value, 14, 8);
  // Halves away from zero, exactly from the binary value (an odd count above 2^23 stays odd).
  std::string whole = io::formatF(a, 0, 0);
  whole.pop_back();  // the point of F.0
  // The digits come from the absolute value, so the sign is put back here: 12.5 gives " 13" and
  // -12.5 gives " -13".
  return std::string(value < 0.0f ? " -" : " ") + whole;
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
    // The first failed record ends the writing; closing the unit is left to the caller.
    for (const std::string& line : asciiSpectrumLines(title, counts, count))
      if (!u->writeRecord(line, true)) return false;
    return true;
  }
  for (const io::Record& r : unformattedSpectrumRecords(title, counts, count))
    if (!u->writeBinaryRecord(r)) return false;
  return true;
}

SpectrumWriteOutcome writeSpectrumFile(Session& s, const SpectrumWriteRequest& r) {
  bool openFailed = false;
  openInDirectory(r.directory, r.name, openFailed, kSpectrumUnit, r.ascii ? "FORMATTED" : "UNFORMATTED", "UNKNOWN");
  if (openFailed) return {SpectrumWriteStatus::kOpenFailed, " Failed to open file"};
  const SpectrumData& sp = s.spectrum;
  // The result is held rather than returned at once, so that a failed write still reaches the
  // close below.
  const bool written = writeSpectrumToUnit(kSpectrumUnit, r.ascii, sp.title, sp.counts.data(), sp.channelCount);
  // The unit is closed either way; only a committed file counts as written.
  const bool committed = io::close(kSpectrumUnit);
  if (written && committed) return {};
  return {SpectrumWriteStatus::kWriteFailed, " Failed to write file"};
}

bool chooseSpectrumFormat(Profile& p, std::string_view extension) {
  // Upper case first, so "asc" counts as ASC; the extension is compared without a dot.
  const std::string ext = upperCase(extension);
  if (ext == "ASC") p.option(Option::kSpectrumFormat) = 1;
  if (ext == "UNF") p.option(Option::kSpectrumFormat) = 0;
  return p.option(Option::kSpectrumFormat) == 1;
}

void adoptSpectrumName(Session& s, const FileName& name) { s.spectrum.fileName = name; }

}  // namespace qfv
