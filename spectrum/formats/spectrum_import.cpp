#include "spectrum/formats/spectrum_import.h"

#include <algorithm>
#include <cmath>

#include "io/text_lines.h"
#include "spectrum/edit_helpers.h"
#include "spectrum/formats/text_rows.h"

namespace qfv {

namespace {

constexpr int32_t kMostChannelsWithErrors = kMaxChannels / 2;

DecodedSpectrum refused(std::string why, SpectrumFormat format) {
  DecodedSpectrum d;
  d.readerCode = kReadFormatError;
  d.format = format;
  d.problem = std::move(why);
  return d;
}

// A title from a file of another program: control characters become blanks.
Title titleOf(const std::string& text) {
  std::string t = text.substr(0, 72);
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return Title(t);
}

// The DOS reader on a file, named or detected; a DOS ASCII title that reads as a number may be
// the first count of a file without a title.
DecodedSpectrum decodeDos(int32_t readCode, std::string_view bytes, SpectrumFormat format, bool named) {
  DecodedSpectrum d = decodeSpectrum(readCode, bytes);
  d.format = format;
  const int32_t wanted = format == SpectrumFormat::kAsc ? kReadAscii : kReadUnformatted;
  if (named && d.readerCode >= 0 && d.readerCode != wanted)
    return refused(std::string("it is a DOS ") + (d.readerCode == kReadAscii ? "ASCII" : "unformatted") +
                       " spectrum, not " + std::string(spectrumFormatName(format)),
                   format);
  if (d.readerCode == kReadAscii) {
    std::string_view first;
    io::TextLines(bytes).next(first);
    first = formats::trimmedLine(first);
    float v = 0.0f;
    if (!first.empty() && formats::wordsOf(first).size() == 1 && formats::readTextNumber(first, v))
      d.notes.push_back("the first line, " + formats::shownWord(first) +
                        ", is the title of a DOS ASCII spectrum; if it is the first count, read the file with --format counts");
  }
  return d;
}

}  // namespace

DecodedSpectrum decodeAnySpectrum(int32_t readCode, std::string_view bytes, SpectrumFormat format) {
  const bool named = format != SpectrumFormat::kUnknown;
  if (readCode != 0) {
    DecodedSpectrum d;
    d.readerCode = readCode;
    d.format = format;
    return d;
  }
  if (!named) format = detectSpectrumFormat(bytes);
  if (format == SpectrumFormat::kUnknown)
    return refused("its content is none of the formats read here (" + spectrumFormatNames() + ")", format);
  if (format == SpectrumFormat::kAsc || format == SpectrumFormat::kUnf) return decodeDos(readCode, bytes, format, named);
  ImportOutcome read = readSpectrumOfFormat(format, bytes);
  if (!read.ok) return refused(read.error, format);
  ImportedSpectrum& s = read.spectrum;
  const auto n = static_cast<int32_t>(s.counts.size());
  if (n > kMaxChannels)
    return refused("it holds " + std::to_string(n) + " channels; a spectrum has at most " + std::to_string(kMaxChannels),
                   format);
  if (!s.errors.empty() && n > kMostChannelsWithErrors) {
    s.errors.clear();
    s.notes.push_back("the error column is not used: a spectrum with errors has at most " +
                      std::to_string(kMostChannelsWithErrors) + " channels, so its counts weigh themselves");
  }
  DecodedSpectrum d;
  d.readerCode = kReadImported;
  d.format = format;
  d.title = titleOf(s.title);
  d.count = n;
  std::copy(s.counts.begin(), s.counts.end(), d.counts.begin());
  // As a divided spectrum holds them: the errors after the counts.
  std::copy(s.errors.begin(), s.errors.end(), d.counts.begin() + n);
  d.withErrors = !s.errors.empty();
  d.velocities = std::move(s.velocities);
  d.notes = std::move(s.notes);
  return d;
}

void finishImportedLoad(Session& s) {
  SpectrumData& spectrum = s.spectrum;
  s.profile.option(Option::kSpectrumFormat) = kReadImported;
  s.flags.folded = false;
  spectrum.fitFirst = 6;
  spectrum.fitLast = spectrum.channelCount - 5;
  keepFitRangeValid(spectrum);
  computeDisplayRange(spectrum);
  s.flags.hasSpectrum = true;
}

void applyFileVelocities(Session& s, const std::vector<float>& velocities) {
  Calibration& c = s.calibration;
  const size_t n = std::min(velocities.size(), c.velocity.size());
  c.calFactor = 1.0f;
  c.calCentre = 0.0f;
  c.calAmplitude = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    c.velocity[i] = velocities[i];
    c.calAmplitude = std::max(c.calAmplitude, std::fabs(velocities[i]));
  }
  s.profile.option(Option::kCalibrationType) = 1;
  s.flags.linearScale = false;
  s.flags.calibrated = true;
}

std::string decodedFormatName(const DecodedSpectrum& d) { return std::string(spectrumFormatName(d.format)); }

}  // namespace qfv
