#include "spectrum/formats/spectrum_export.h"

#include <charconv>
#include <cmath>

#include "io/record_file.h"
#include "spectrum/spectrum_writer.h"

namespace qfv {

namespace {

// A DOS file holds the errors of a divided spectrum of this many channels only.
constexpr int32_t kDividedChannels = kMaxChannels / 2;

// The shortest text that reads back as the same float; a whole count in whole digits.
std::string shortest(float v) {
  char s[64];
  const bool whole = std::floor(v) == v && std::fabs(v) < 1.0E15f;
  const auto r = whole ? std::to_chars(s, s + sizeof s, v, std::chars_format::fixed) : std::to_chars(s, s + sizeof s, v);
  return std::string(s, r.ptr);
}

}  // namespace

bool exportFormatNamed(const std::string& name, ExportFormat& format) {
  if (name == "asc") format = ExportFormat::kAsc;
  else if (name == "unf") format = ExportFormat::kUnf;
  else if (name == "counts") format = ExportFormat::kCounts;
  else if (name == "xy") format = ExportFormat::kColumns;
  else return false;
  return true;
}

const char* exportExtension(ExportFormat format) {
  switch (format) {
    case ExportFormat::kAsc: return ".ASC";
    case ExportFormat::kUnf: return ".UNF";
    case ExportFormat::kCounts: return ".TXT";
    case ExportFormat::kColumns: break;
  }
  return ".XY";
}

ExportedSpectrum exportSpectrum(const Session& s, const std::vector<float>& velocities, ExportFormat format) {
  ExportedSpectrum e;
  const SpectrumData& sp = s.spectrum;
  const int32_t n = sp.channelCount;
  const bool divided = s.flags.divided;
  const float* const counts = sp.counts.data();
  const float* const errors = counts + n;
  if (!velocities.empty() && format != ExportFormat::kColumns)
    e.notes.push_back("the velocity column is not kept: the format has none (xy keeps it)");
  if (format == ExportFormat::kAsc || format == ExportFormat::kUnf) {
    // A divided spectrum as the DOS files hold it: its counts, then their errors, the first count marked.
    std::vector<float> values(counts, counts + n);
    if (divided && n == kDividedChannels) {
      values.insert(values.end(), errors, errors + n);
      values[0] = -values[0] - 1.0f;
    } else if (divided) {
      e.notes.push_back("the errors are not kept: a DOS spectrum holds them for " + std::to_string(kDividedChannels) +
                        " channels only (xy keeps them)");
    }
    const auto count = static_cast<int32_t>(values.size());
    if (format == ExportFormat::kUnf) {
      e.bytes = io::encodeRecords(unformattedSpectrumRecords(sp.title, values.data(), count));
    } else {
      for (const std::string& line : asciiSpectrumLines(sp.title, values.data(), count)) e.bytes += line + "\r\n";
      for (float v : values)
        if (std::fabs(v) >= 1.0E-4f && std::fabs(v) < 1.0E8f && std::floor(v) != v) {
          e.notes.push_back("the DOS ASCII spectrum rounds every value to a whole number (unf keeps them)");
          break;
        }
    }
    return e;
  }
  if (format == ExportFormat::kCounts) {
    if (divided) e.notes.push_back("the errors are not kept: a counts file has none (xy keeps them)");
    if (!sp.title.trimmed().empty()) e.notes.push_back("the title is not kept: a counts file has none");
    for (int32_t i = 0; i < n; ++i) e.bytes += shortest(counts[i]) + "\r\n";
    return e;
  }
  // Without velocities the first column numbers the channels, as the xy reader takes it.
  e.bytes = "# " + sp.title.trimmed() + "\r\n# " + std::string(velocities.empty() ? "channel" : "velocity (mm/s)") +
            "\tcounts" + (divided ? "\terror" : "") + "\r\n";
  for (int32_t i = 0; i < n; ++i) {
    const auto k = static_cast<size_t>(i);
    e.bytes += (k < velocities.size() ? shortest(velocities[k]) : std::to_string(i + 1)) + "\t" + shortest(counts[i]);
    if (divided) e.bytes += "\t" + shortest(errors[i]);
    e.bytes += "\r\n";
  }
  return e;
}

}  // namespace qfv
