#pragma once
// Spectrum files as laboratories write them: the formats beside the program's own two, their
// detection by content, and one reader a format. Every reader takes the file's bytes whole and
// reads nothing past them; declared sizes are checked against the bytes there before use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qfv {

enum class SpectrumFormat {
  kUnknown,
  kAsc,     // the DOS ASCII spectrum: a title line, then one count a line
  kUnf,     // the DOS unformatted spectrum
  kCounts,  // one count a line, no title (also the .asc export of an MPA system)
  kColumns, // text columns: velocity and counts, optionally their errors
  kWissel,  // WissEl XML (.ws5, .w98)
  kMpa,     // the ASCII .mpa file of an MPA system, its [DATA0,n] section
  kChn,     // ORTEC integer spectrum
  kMcs,     // ORTEC multichannel-scaler spectrum
};

// The format's name on the command line and in the outputs ("asc", "xy", "chn", ...).
std::string_view spectrumFormatName(SpectrumFormat format);
// The format a name given with --format stands for; kUnknown for none.
SpectrumFormat spectrumFormatNamed(std::string_view name);
// The names --format takes, separated by "|".
std::string spectrumFormatNames();

// The most channels any reader takes; a file declaring more is refused before anything is read.
constexpr size_t kMaxImportedChannels = 65536;

// A spectrum read from a file of a format beside the DOS two.
struct ImportedSpectrum {
  SpectrumFormat format = SpectrumFormat::kUnknown;
  std::string title;                // as the file has it (cut to the title field on loading)
  std::vector<float> counts;
  std::vector<float> errors;        // empty, or the standard error of each count
  std::vector<float> velocities;    // empty, or each channel's velocity in mm/s
  std::vector<std::string> notes;   // what the reader took otherwise than its user may mean
};
struct ImportOutcome {
  bool ok = false;
  std::string error;  // why the file cannot be read in its format
  ImportedSpectrum spectrum;
};

// The format of a file's bytes, by content: kUnknown when none fits. The DOS formats win
// where they read the file, except a file of one number a line with no title whose count of
// lines is a power of two, which is plain counts.
SpectrumFormat detectSpectrumFormat(std::string_view bytes);

// The readers. Each one checks its own layout; none is given the DOS formats.
ImportOutcome readCountsFile(std::string_view bytes);
ImportOutcome readColumnsFile(std::string_view bytes);
ImportOutcome readWisselFile(std::string_view bytes);
ImportOutcome readMpaFile(std::string_view bytes);
ImportOutcome readChnFile(std::string_view bytes);
ImportOutcome readMcsFile(std::string_view bytes);
// The reader of a format other than the DOS two.
ImportOutcome readSpectrumOfFormat(SpectrumFormat format, std::string_view bytes);

}  // namespace qfv
