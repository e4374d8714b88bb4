// Writes the seed corpora (fuzz/corpus/<target>/) from the demo files, cut small:
//   make_seeds <source dir>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "program/profile.h"
#include "state/state.h"
#include "program/status_file.h"
#include "fit/tmatrix_reader.h"
#include "fuzz/support/fuzz_support.h"
#include "io/record_file.h"
#include "spectrum/spectrum_reader.h"
#include "tests/support/format_fixtures.h"

using namespace qfv;

namespace {

std::string gSource;

std::string readSource(const std::string& relative) {
  std::ifstream in(gSource + "/" + relative, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", relative.c_str());
    std::exit(1);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::filesystem::path dir = std::filesystem::path(gSource) / "fuzz" / "corpus" / target;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// The first n lines of a text, each with its CR LF.
std::string firstLines(const std::string& text, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos != std::string::npos; ++i) {
    pos = text.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  return text.substr(0, pos == std::string::npos ? text.size() : pos);
}

std::string unformattedSpectrum(const std::string& title, const std::vector<float>& counts) {
  io::Record header, data;
  io::putInt32(header, static_cast<int32_t>(counts.size()));
  std::string t = title.substr(0, 72);
  t.resize(72, ' ');
  io::putText(header, t);
  for (float c : counts) io::putFloat(data, c);
  return io::encodeRecords({header, data});
}

std::vector<float> demoCounts(const std::string& file, size_t n) {
  Title title;
  ChannelCounts counts{};
  int32_t count = 0;
  if (decodeSpectrumBytes(readSource(file), title, counts, count) < 0) std::exit(1);
  return std::vector<float>(counts.begin(), counts.begin() + static_cast<long>(std::min<size_t>(n, count)));
}

void spectrumSeeds() {
  const std::string doublet = readSource("examples/demo/SPECTRA/DOUBLET.ASC");
  seed("spectrum", "doublet-cut.asc", firstLines(doublet, 25));
  std::string lf = firstLines(doublet, 10);
  for (size_t p; (p = lf.find('\r')) != std::string::npos;) lf.erase(p, 1);
  seed("spectrum", "lf-comma-eof.asc", lf + " 12,13\n,\n/\n\n 1.5E3\n 2D+1\n\x1A\n");
  seed("spectrum", "foil-cut.unf", unformattedSpectrum("alpha-Fe foil, cut", demoCounts("examples/demo/SPECTRA/FE-FOIL.ASC", 40)));
  seed("spectrum", "foil-one-block.unf", unformattedSpectrum("sixteen channels", demoCounts("examples/demo/SPECTRA/FE-FOIL.ASC", 16)));
  // Counts and errors of a divided spectrum: 1024 values, the first negative.
  std::vector<float> divided = demoCounts("examples/demo/SPECTRA/DOUBLET.ASC", 512);
  for (size_t i = 0; i < 512; ++i) divided.push_back(std::sqrt(divided[i]));
  divided[0] = -divided[0] - 1.0f;
  seed("spectrum", "divided.unf", unformattedSpectrum("divided doublet", divided));
}

// The working copy the reader writes for a T-matrix text.
std::string workingCopy(const std::string& text) {
  fuzz::FreshPc pc;
  BufferLines lines(text);
  int32_t freeCount = 0;
  const TmatrixRead r = readTmatrixText(lines, fitModel, freeCount, ReadScale{});
  std::string copy;
  for (const std::string& record : r.copy) copy += record + "\r\n";
  return copy;
}

void tmatrixSeeds() {
  const std::string doublet = readSource("examples/demo/TM/DOUBLET.TM");
  const std::string sextet = readSource("examples/demo/TM/FESEXT.TM");
  seed("tmatrix", "doublet.tm", std::string(1, '\0') + doublet);
  seed("tmatrix", "sextet-intensity.tm", std::string(1, '\5') + sextet);
  seed("tmatrix", "comments.tm", std::string(1, '\1') + "; a comment line\n" + doublet + "; trailing\n");
  seed("working_copy", "doublet-all.tmx", std::string("\0\0", 2) + workingCopy(doublet));
  seed("working_copy", "sextet-odd.tmx", std::string("\1\0", 2) + workingCopy(sextet));
  seed("working_copy", "sextet-from-3.tmx", std::string("\0\2", 2) + workingCopy(sextet));
}

void statusSeeds() {
  fuzz::FreshPc pc;
  Title title;
  int32_t count = 0;
  int32_t code = decodeSpectrumBytes(readSource("examples/demo/SPECTRA/FE-FOIL.ASC"), title, spectrum.counts, count);
  spectrum.title = title;
  spectrum.channelCount = count;
  finishSpectrumLoad(code);
  const std::string sextet = readSource("examples/demo/TM/FESEXT.TM");
  BufferLines lines(sextet);
  readTmatrixText(lines, fitModel, fitResult.freeCount, ReadScale{});
  flags.hasTmatrix = true;
  for (int32_t k = 0; k < fitResult.freeCount; ++k) fitResult.paramIndex[static_cast<size_t>(k)] = k + 1;
  seed("status", "foil-sextet.dat", io::encodeRecords(statusRecords()));
}

void textSeeds() {
  const std::string pif = readSource("examples/demo/QFV.PIF");
  seed("profile", "demo.pif", pif);
  std::string lf = pif;
  for (size_t p; (p = lf.find('\r')) != std::string::npos;) lf.erase(p, 1);
  seed("profile", "lf-only.pif", lf);
  seed("exchange", "ascii.qfv", "C:\\\r\nA.ASC\r\n");
  seed("exchange", "unformatted.qfv", "\r\nB.UNF\r\n");
  seed("exchange", "missing.qfv", "C:\\SUB\r\nNONE.ASC\r\n");
  seed("text_unit", "profile-lines.txt", std::string(1, '\7') + pif);
  seed("text_unit", "mixed-ends.txt", std::string(1, '\6') + "   -12\n 1 2 3\r\n+7\r\r\nlast");
  seed("number", "plain.txt", "12.5");
  seed("number", "exponent.txt", "  -3.25E+02  ");
  seed("number", "fortran-d.txt", "1.5D-3");
  seed("number", "edited.txt", std::string("99\b\b4.\0\x4B" "5", 7));
  seed("terminal_keys", "cursor.bin", std::string(1, '\0') + "\x1b[A\x1b[B\x1b[1;5D\x1bOP\x1b[15~");
  seed("terminal_keys", "text.bin", std::string(1, '\3') + "ab\r\x1bx\xc3\xa9\x03\x7f");
  seed("record_file", "spectrum.unf", unformattedSpectrum("records", {1.0f, 2.0f, 3.0f}));
  io::Record longer(300, 0x81);
  seed("record_file", "empty-and-long.dat", io::encodeRecords({io::Record{}, longer, io::Record{1, 2, 3}}));
}

// Run bytes as the analyser targets read them: set-up byte (port, failing sends, key count),
// channels wanted - 1 (two bytes), key choices, then the target's own bytes and the stream.
std::string analyserRun(int keyCount, int wanted, const std::string& keyChoices, const std::string& rest) {
  std::string b(1, static_cast<char>(keyCount << 4));
  b += static_cast<char>((wanted - 1) >> 8);
  b += static_cast<char>((wanted - 1) & 0xFF);
  return b + keyChoices + rest;
}

std::string threeBytes(int32_t v) {
  return {static_cast<char>(v >> 16), static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

void analyserSeeds() {
  const std::string defaultCodes = threeBytes(91200) + threeBytes(580013) + std::string(1, '\1');
  seed("nd", "two-values.bin", analyserRun(1, 2, "\1", defaultCodes + ":      123      456\r"));
  seed("nd", "timeout-restart.bin",
       analyserRun(2, 3, std::string("\0\1", 2), defaultCodes + ":      123\xFF" + std::string(1, '\0') + ":        7        8        9\r"));
  seed("nd", "line-error.bin", analyserRun(1, 2, "\1", defaultCodes + ":      1\xFF\x35" "2      456\r"));
  std::string dump = "CDC000,CFFF\r";  // the readiness test's character, then the command's echo
  seed("ima", "two-lines.bin",
       analyserRun(1, 4, "\3", dump + "C000 00000010 FF000020\r\nC008 00000030 00000040\r\n"));
  seed("ima", "bad-address.bin", analyserRun(1, 4, "\4", "DDD000,DFFF\rD008 00000010 00000020\r\n"));
  seed("ica", "three-channels.bin", analyserRun(0, 3, "", "x:5:17:9:"));
  seed("ica", "bad-digit.bin", analyserRun(0, 3, "", "x:5:1x7:9:"));
  seed("ica", "stopped-by-key.bin", analyserRun(1, 3, "\5", ""));
}

// Picker runs: entry count, the mask line, one name a line ("!" makes a subdirectory), keys.
void pickerSeeds() {
  seed("picker", "down-and-enter.bin",
       std::string("\6") + "*.ASC\nA.ASC\nB.ASC\nlong name with blanks.ASC\n!DIR\nC.UNF\nD.asc\n" +
           std::string("\0\x50\r", 3));
  seed("picker", "into-subdirectory.bin", std::string("\3") + "*.*\n!SPECTRA\nX.ASC\nY.ASC\n" +
                                                std::string("\0\x50\0\x50\r\0\x48\r", 9));
  seed("picker", "typed-name.bin", std::string("\2") + "C:\\PICK\\*.UNF\nONE.UNF\nTWO.UNF\n" +
                                         std::string("\0\x3C", 2) + "ONE.UNF\r");
  seed("picker", "escape.bin", std::string("\1") + "*.*\nONLY.ASC\n\x1B");
  // More long names than the work area holds.
  std::string many = std::string("\x5F") + "*.*\n";
  for (int i = 0; i < 95; ++i) many += std::string(240, static_cast<char>('A' + i % 26)) + std::to_string(i) + "\n";
  seed("picker", "too-many.bin", many + "\r");
}

// Small files of each format beside the DOS two, whole and with the faults their readers refuse.
void formatSeeds() {
  const std::vector<uint32_t> counts = {1000, 990, 870, 995, 1003, 1001, 860, 998};
  const std::vector<double> velocity = {-2.0, -1.5, -1.0, -0.5, 0.0, 0.5, 1.0, 1.5};
  const std::vector<double> errors = {31.6, 31.5, 29.5, 31.5, 31.7, 31.6, 29.3, 31.6};
  seed("counts", "eight.txt", test::countsFile(counts));
  seed("counts", "commented.txt", "# sample\r\n; comment\r\n" + test::countsFile(counts) + "\x1a");
  seed("counts", "word.txt", "12\n1x\n");
  seed("xy", "two-columns.xy", test::columnsFile(velocity, counts));
  seed("xy", "errors-commas.csv", test::columnsFile(velocity, counts, errors, ","));
  seed("xy", "channels.xy", "1 10\n2 11\n3 12 # remark\n");
  seed("xy", "ragged.xy", "1 10\n2 11 3\n");
  seed("ws5", "counts.ws5", test::wisselFile(counts, "foil"));
  seed("ws5", "elements.w98", "<a><c>1</c><c>2</c><c>3</c><t>x</t></a>");
  seed("ws5", "cut.ws5", test::wisselFile(counts).substr(0, 90));
  seed("mpa", "two.mpa", test::mpaFile(counts, 1));
  seed("mpa", "short.mpa", test::mpaFile(counts, 0, 20));
  seed("mpa", "huge.mpa", "[DATA0,99999999 ]\n1\n");
  seed("chn", "trailer.chn", test::chnFile(counts, "foil"));
  seed("chn", "bare.chn", test::chnFile(counts, "", false));
  seed("chn", "cut.chn", test::chnFile(counts).substr(0, 40));
  seed("mcs", "pass.mcs", test::mcsFile(counts, "foil"));
  seed("mcs", "declared-more.mcs", test::mcsFile(counts, "", 4000));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <source dir>\n");
    return 2;
  }
  gSource = argv[1];
  spectrumSeeds();
  tmatrixSeeds();
  statusSeeds();
  textSeeds();
  analyserSeeds();
  pickerSeeds();
  formatSeeds();
  return 0;
}
