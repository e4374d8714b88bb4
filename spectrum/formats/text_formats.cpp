// Text spectra: plain counts, one a line, and columns of velocity, counts and their errors.
#include <cmath>

#include "spectrum/formats/spectrum_formats.h"
#include "spectrum/formats/text_rows.h"

namespace qfv {

namespace {

using formats::TextRows;

ImportOutcome failed(std::string why) {
  ImportOutcome o;
  o.error = std::move(why);
  return o;
}

std::string lineText(size_t line) { return "line " + std::to_string(line); }

// The common faults of a text spectrum: no numbers, too many, text among them.
bool rowsFault(const TextRows& t, std::string& why) {
  if (t.tooManyRows) {
    why = "it holds more than " + std::to_string(kMaxImportedChannels) + " lines of numbers";
    return true;
  }
  if (t.badLine != 0) {
    why = lineText(t.badLine) + ": \"" + t.badWord + "\" is not a number";
    return true;
  }
  if (t.rows.empty()) {
    why = "it holds no numbers";
    return true;
  }
  return false;
}

// The first header line, or without one the first comment.
std::string firstHeader(const TextRows& t) {
  return std::string(t.headers.empty() ? t.firstComment : t.headers.front());
}

// A first column 0, 1, 2, ... or 1, 2, 3, ...: channel numbers, not velocities.
bool numbersChannels(const TextRows& t) {
  if (t.rows.size() < 2) return false;
  const float first = t.value(t.rows.front(), 0);
  if (first != 0.0f && first != 1.0f) return false;
  for (size_t i = 0; i < t.rows.size(); ++i)
    if (t.value(t.rows[i], 0) != first + static_cast<float>(i)) return false;
  return true;
}

}  // namespace

ImportOutcome readCountsFile(std::string_view bytes) {
  const TextRows t = formats::readTextRows(bytes, kMaxImportedChannels);
  std::string why;
  if (rowsFault(t, why)) return failed(why);
  ImportOutcome o;
  for (const formats::TextRow& r : t.rows)
    if (r.count != 1)
      return failed(lineText(r.line) + " holds " + std::to_string(r.count) +
                    " numbers, a counts file one a line (columns of velocity and counts read with --format xy)");
  o.spectrum.counts = t.values;
  o.spectrum.format = SpectrumFormat::kCounts;
  o.spectrum.title = firstHeader(t);
  o.ok = true;
  return o;
}

ImportOutcome readColumnsFile(std::string_view bytes) {
  const TextRows t = formats::readTextRows(bytes, kMaxImportedChannels);
  std::string why;
  if (rowsFault(t, why)) return failed(why);
  const size_t columns = t.rows.front().count;
  if (columns == 1)
    return failed(lineText(t.rows.front().line) + " holds one number: velocity and counts are two (one count a line reads with --format counts)");
  if (columns > 3)
    return failed(lineText(t.rows.front().line) + " holds " + std::to_string(columns) +
                  " numbers: the columns are velocity, counts and optionally the counts' errors");
  ImportOutcome o;
  ImportedSpectrum& s = o.spectrum;
  const bool channels = numbersChannels(t);
  s.counts.reserve(t.rows.size());
  for (const formats::TextRow& r : t.rows) {
    if (r.count != columns)
      return failed(lineText(r.line) + " holds " + std::to_string(r.count) + " numbers, " +
                    lineText(t.rows.front().line) + " " + std::to_string(columns));
    if (!channels) s.velocities.push_back(t.value(r, 0));
    s.counts.push_back(t.value(r, 1));
    if (columns == 3) {
      if (!(t.value(r, 2) > 0.0f)) return failed(lineText(r.line) + ": an error of a count must be above 0");
      s.errors.push_back(t.value(r, 2));
    }
  }
  if (channels) s.notes.push_back("the first column numbers the channels: the file gives no velocities");
  s.format = SpectrumFormat::kColumns;
  s.title = firstHeader(t);
  o.ok = true;
  return o;
}

}  // namespace qfv
