// Reading spectrum files by name, and the end of a load on a session.
#include "spectrum/spectrum_reader.h"

#include <cstdio>
#include <filesystem>

#include "spectrum/edit_helpers.h"
#include "io/unit.h"
#include "platform/dos_drives.h"
#include "spectrum/file_names.h"

namespace qfv {

namespace {

// The whole file named by a DOS path: 0, or the reader's code for a file that cannot be
// opened as a file or is too large to be a spectrum (it is read no further).
int32_t readDosFile(const FileName& path, std::string& bytes) {
  std::string name = path.trimmed();
  if (name.empty()) return kReadCannotOpen;
  std::optional<std::string> host = dosDrives().resolve(name, true);
  std::error_code ec;
  if (!host || !std::filesystem::is_regular_file(*host, ec)) return kReadCannotOpen;
  switch (io::readFileUpTo(*host, bytes, io::kMaxTextFileBytes)) {
    case io::ReadOutcome::kRead:
      return 0;
    case io::ReadOutcome::kTooLarge:
      return kReadUnknownFormat;
    case io::ReadOutcome::kCannotOpen:
      break;
  }
  return kReadCannotOpen;
}

}  // namespace

int32_t probeSpectrumFormat(const FileName& path) {
  std::string bytes;
  if (int32_t code = readDosFile(path, bytes); code < 0) return code;
  return probeSpectrumBytes(bytes);
}

void readSpectrumFile(const FileName& path, Title& title, ChannelCounts& counts, int32_t& count,
                      bool& failed, int32_t& readerCode) {
  failed = false;
  std::string bytes;
  readerCode = readDosFile(path, bytes);
  if (readerCode == 0) readerCode = decodeSpectrumBytes(bytes, title, counts, count);
  failed = readerCode < 0;
}

std::string readerErrorText(int32_t code) {
  const char* head = (code == kReadCannotOpen || code == kReadCannotOpenFormat) ? " FILE NOT FOUND ERROR NO:["
                                                                                 : " FILE FORMAT ERROR NO:[";
  char digits[16];
  std::snprintf(digits, sizeof digits, "%2d", static_cast<int>(code));
  return std::string(head) + digits + "]";
}

std::string spectrumSearchPattern(const Profile& options) {
  std::string dir = options.spectrumDir.trimmed();
  if (dir.empty() || dir.back() != '\\') return joinTrimmed(dir, "\\*.*").trimmed();
  int32_t format = options.option(Option::kSpectrumFormat);
  const char* mask = format == 0 ? "*.UNF" : format == 1 ? "*.ASC" : "*.*";
  return joinTrimmed(dir, mask).trimmed();
}

void finishSpectrumLoad(Session& s, int32_t readerCode) {
  SpectrumData& spectrum = s.spectrum;
  StateFlags& flags = s.flags;
  s.profile.option(Option::kSpectrumFormat) = readerCode;
  flags.divided = false;
  flags.folded = false;  // the flag belongs to the spectrum just replaced
  if (spectrum.channelCount == kMaxChannels && spectrum.counts[0] < 0.0f) {
    flags.divided = true;
    spectrum.channelCount = kMaxChannels / 2;
    spectrum.counts[0] = flippedDividedMark(spectrum.counts[0]);
  }
  spectrum.fitFirst = 6;
  spectrum.fitLast = spectrum.channelCount - 5;
  keepFitRangeValid(spectrum);  // a spectrum of fewer than 11 channels
  computeDisplayRange(spectrum);
  flags.hasSpectrum = true;
}

}  // namespace qfv
