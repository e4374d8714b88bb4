#include "app/convert_command.h"

#include <filesystem>
#include <memory>

#include "io/terminal_text.h"
#include "io/unit.h"
#include "spectrum/formats/spectrum_export.h"
#include "spectrum/formats/spectrum_import.h"
#include "spectrum/spectrum_operations.h"

namespace qfv {

namespace {

namespace fs = std::filesystem;

constexpr int kUsageOrInput = 2;

struct ConvertOptions {
  ExportFormat to = ExportFormat::kAsc;
  bool toGiven = false;
  SpectrumFormat from = SpectrumFormat::kUnknown;
  std::string outDir;  // empty: beside each input
  bool force = false;
  bool help = false;
  std::vector<std::string> inputs;
};

const char* const kHelp = R"(Usage: qfv convert [options] SPECTRUM... --to asc|unf|counts|xy

Writes each spectrum, of any format qfv fit reads, as NAME.ASC or NAME.UNF (the spectra the
menus' TRANSFER F1 reads), NAME.TXT (one count a line) or NAME.XY (velocity or channel,
counts and, for a spectrum with errors, their errors, tab-separated), beside it or in DIR.

  --to asc|unf|counts|xy   the format to write (required)
  --out DIR                write the files in DIR (it must exist)
  --format NAME            read the spectra in this format (asc, unf, counts, xy, ws5, w98,
                           mpa, chn, mcs); without it each file's content tells
  --force                  replace a file that exists (never a spectrum being converted)
  -h, --help               this text

Each file written is named on standard output with its format and channels; what the
format cannot keep (a velocity column, errors, the title) is a warning on standard error.
Exit status: 0 when every spectrum was written, 2 for a usage error or a spectrum that
could not be read or written.
)";

std::string parseOptions(const std::vector<std::string>& args, ConvertOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--to" || a == "--out" || a == "--format") {
      if (i + 1 >= args.size()) return a + " needs a value";
      const std::string& v = args[++i];
      if (a == "--to") {
        if (!exportFormatNamed(v, o.to)) return "--to takes asc, unf, counts or xy";
        o.toGiven = true;
      } else if (a == "--out") {
        std::error_code ec;
        if (!fs::is_directory(v, ec)) return "--out " + v + ": not a directory";
        o.outDir = v;
      } else {
        o.from = spectrumFormatNamed(v);
        if (o.from == SpectrumFormat::kUnknown) return "--format takes " + spectrumFormatNames();
      }
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else {
      o.inputs.push_back(a);
    }
  }
  if (o.help) return {};
  if (!o.toGiven) return "--to is required";
  if (o.inputs.empty()) return "no spectrum given";
  return {};
}

std::string outputPath(const ConvertOptions& o, const std::string& input) {
  const fs::path in(input);
  const fs::path dir = o.outDir.empty() ? in.parent_path() : fs::path(o.outDir);
  return (dir / (in.stem().string() + exportExtension(o.to))).string();
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// One spectrum: read, load, write. Returns what went wrong, or an empty text.
std::string convertOne(const ConvertOptions& o, const std::string& input, std::vector<std::string>& written,
                       std::FILE* out, std::FILE* err) {
  const std::string target = outputPath(o, input);
  for (const std::string& other : o.inputs)
    if (sameFile(other, target)) return target + " is a spectrum being converted: it is not replaced";
  for (const std::string& before : written)
    if (before == target || sameFile(before, target)) return target + " was written from another spectrum of this run";
  std::error_code ec;
  if (!o.force && fs::exists(fs::symlink_status(target, ec))) return target + " exists (--force replaces it)";
  std::string bytes;
  const int32_t read = readSpectrumBytes(input, bytes);
  const DecodedSpectrum d = decodeAnySpectrum(read, bytes, o.from);
  auto session = std::make_unique<Session>();
  Session& s = *session;
  initSession(s);
  const SpectrumReadOutcome loaded = loadDecodedSpectrum(s, d, fs::path(input).filename().string());
  if (!loaded.ok) {
    const std::string as = d.format == SpectrumFormat::kUnknown ? std::string() : " as " + decodedFormatName(d);
    return "cannot read the spectrum" + as + ": " + loaded.message;
  }
  const std::string shown = io::visibleText(input);
  for (const std::string& note : d.notes)
    std::fprintf(err, "qfv convert: %s: warning: %s\n", shown.c_str(), io::visibleText(note).c_str());
  // A spectrum without a title is named by its file in the menus.
  if (s.spectrum.title.trimmed().empty() && o.to != ExportFormat::kCounts) s.spectrum.title = Title(fs::path(input).filename().string());
  const ExportedSpectrum e = exportSpectrum(s, d.velocities, o.to);
  for (const std::string& note : e.notes)
    std::fprintf(err, "qfv convert: %s: warning: %s\n", shown.c_str(), io::visibleText(note).c_str());
  if (!io::replaceFileAtomically(target, e.bytes)) return target + ": cannot be written";
  written.push_back(target);
  std::fprintf(out, "%s: wrote %s (%s, %d channels%s)\n", shown.c_str(), io::visibleText(target).c_str(),
               decodedFormatName(d).c_str(), static_cast<int>(s.spectrum.channelCount),
               s.flags.divided ? " with errors" : "");
  return {};
}

}  // namespace

int runConvertCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ConvertOptions o;
  const std::string usage = parseOptions(args, o);
  if (o.help) {
    std::fputs(kHelp, out);
    return 0;
  }
  if (!usage.empty()) {
    std::fprintf(err, "qfv convert: %s (qfv convert --help describes the options)\n", io::visibleText(usage).c_str());
    return kUsageOrInput;
  }
  int status = 0;
  std::vector<std::string> written;
  for (const std::string& input : o.inputs) {
    const std::string problem = convertOne(o, input, written, out, err);
    if (problem.empty()) continue;
    std::fprintf(err, "qfv convert: %s: %s\n", io::visibleText(input).c_str(), io::visibleText(problem).c_str());
    status = kUsageOrInput;
  }
  return status;
}

}  // namespace qfv
