#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "spectrum/formats/spectrum_formats.h"
#include "spectrum/formats/spectrum_import.h"
#include "spectrum/spectrum_writer.h"
#include "tests/support/format_fixtures.h"

namespace qfv {
namespace {

using test::chnFile;
using test::columnsFile;
using test::countsFile;
using test::mcsFile;
using test::mpaFile;
using test::wisselFile;

// Counts that differ from channel to channel, so that a shift by one shows.
std::vector<uint32_t> counts(size_t n) {
  std::vector<uint32_t> c;
  for (size_t i = 0; i < n; ++i) c.push_back(static_cast<uint32_t>(100000 + 7 * i + (i % 3)));
  return c;
}

std::string dosAscii(const std::string& title, const std::vector<uint32_t>& c) {
  std::vector<float> f(c.begin(), c.end());
  std::string t;
  for (const std::string& line : asciiSpectrumLines(Title(title), f.data(), static_cast<int32_t>(f.size()))) t += line + "\r\n";
  return t;
}

std::string dosUnformatted(const std::vector<uint32_t>& c) {
  std::vector<float> f(c.begin(), c.end());
  return io::encodeRecords(unformattedSpectrumRecords(Title("UNF"), f.data(), static_cast<int32_t>(f.size())));
}

std::vector<double> ramp(size_t n, double first, double step) {
  std::vector<double> v;
  for (size_t i = 0; i < n; ++i) v.push_back(first + step * static_cast<double>(i));
  return v;
}

TEST(SpectrumFormats, DetectionByContent) {
  struct Case {
    const char* what;
    std::string bytes;
    SpectrumFormat format;
  };
  const std::vector<uint32_t> c = counts(512);
  std::string numericTitle = "300\r\n" + countsFile(c);  // 513 lines: the title of a DOS file
  std::string commented = "# sample 7\n" + countsFile(counts(500));
  std::string velocityCounts;
  for (int i = 0; i < 64; ++i) velocityCounts += std::to_string(i - 32) + " 17312.0\n";
  const Case cases[] = {
      {"DOS ASCII with a title", dosAscii("FE FOIL", c), SpectrumFormat::kAsc},
      {"DOS unformatted", dosUnformatted(c), SpectrumFormat::kUnf},
      {"512 counts, no title", countsFile(c), SpectrumFormat::kCounts},
      {"a numeric title and 512 counts", numericTitle, SpectrumFormat::kAsc},
      {"500 counts after a comment", commented, SpectrumFormat::kCounts},
      {"an empty title line and 512 counts", "\r\n" + countsFile(c), SpectrumFormat::kAsc},
      {"velocity and counts, tabs", columnsFile(ramp(512, -8, 0.03), c), SpectrumFormat::kColumns},
      {"velocity, counts, errors, commas", columnsFile(ramp(8, -1, 0.25), counts(8), ramp(8, 3, 0), ", "),
       SpectrumFormat::kColumns},
      {"whole velocities, decimal counts", velocityCounts, SpectrumFormat::kColumns},
      {"WissEl", wisselFile(c, "foil"), SpectrumFormat::kWissel},
      {"MPA", mpaFile(c), SpectrumFormat::kMpa},
      {"ORTEC integer", chnFile(c), SpectrumFormat::kChn},
      {"ORTEC scaler", mcsFile(c), SpectrumFormat::kMcs},
      {"ORTEC integer, cut inside its header", chnFile(c).substr(0, 12), SpectrumFormat::kChn},
      {"other binary", std::string("\x01\x02\x00\x04", 4), SpectrumFormat::kUnknown},
      {"words only", "no numbers here\nnor here\n", SpectrumFormat::kUnknown},
  };
  for (const Case& k : cases) EXPECT_EQ(detectSpectrumFormat(k.bytes), k.format) << k.what;
}

TEST(SpectrumFormats, EachReaderGivesTheCountsAndTitle) {
  struct Case {
    const char* what;
    SpectrumFormat format;
    std::string bytes;
    size_t channels;
    std::string title;
  };
  const Case cases[] = {
      {"counts", SpectrumFormat::kCounts, countsFile(counts(256)), 256, ""},
      {"xy", SpectrumFormat::kColumns, columnsFile(ramp(300, -5, 0.05), counts(300)), 300, "velocity\tcounts"},
      {"WissEl", SpectrumFormat::kWissel, wisselFile(counts(1024), "alpha-Fe 25 um"), 1024, "alpha-Fe 25 um"},
      {"MPA", SpectrumFormat::kMpa, mpaFile(counts(1024)), 1024, ""},
      {"chn", SpectrumFormat::kChn, chnFile(counts(512), "magnetite 80 K"), 512, "magnetite 80 K"},
      {"chn without its trailer", SpectrumFormat::kChn, chnFile(counts(512), "x", false), 512, ""},
      {"mcs", SpectrumFormat::kMcs, mcsFile(counts(1024), "Fe foil"), 1024, "Fe foil"},
  };
  for (const Case& k : cases) {
    const ImportOutcome o = readSpectrumOfFormat(k.format, k.bytes);
    ASSERT_TRUE(o.ok) << k.what << ": " << o.error;
    const std::vector<uint32_t> expected = counts(k.channels);
    ASSERT_EQ(o.spectrum.counts.size(), k.channels) << k.what;
    for (size_t i = 0; i < k.channels; ++i) ASSERT_EQ(o.spectrum.counts[i], float(expected[i])) << k.what << " " << i;
    EXPECT_EQ(o.spectrum.title, k.title) << k.what;
    EXPECT_EQ(o.spectrum.format, k.format) << k.what;
  }
}

TEST(SpectrumFormats, MalformedFilesAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    SpectrumFormat format;
    std::string bytes;
    const char* error;
  };
  std::string chnShort = chnFile(counts(1024), "", false);
  chnShort.resize(32 + 400);
  std::string mcsShort = mcsFile(counts(1024));
  mcsShort.resize(256 + 4 * 100 + 2);
  std::string mpaText = mpaFile(counts(16));
  mpaText.replace(mpaText.find("100008"), 6, "1OOOO8");
  std::string wsOpen = wisselFile(counts(16));
  wsOpen.resize(wsOpen.size() - 12);
  const Case cases[] = {
      {"counts: a word among them", SpectrumFormat::kCounts, "12\n13\nabc\n14\n", "line 3: \"abc\" is not a number"},
      {"counts: two a line", SpectrumFormat::kCounts, "12\n13 14\n", "line 2 holds 2 numbers"},
      {"counts: beyond single precision", SpectrumFormat::kCounts, "12\n1e39\n", "line 2: \"1e39\" is not a number"},
      {"counts: none", SpectrumFormat::kCounts, "# only a comment\n", "it holds no numbers"},
      {"counts: too many lines", SpectrumFormat::kCounts, countsFile(std::vector<uint32_t>(kMaxImportedChannels + 1, 5)),
       "more than 65536 lines"},
      {"xy: a row short", SpectrumFormat::kColumns, "-1 10\n0 11\n1\n", "line 3 holds 1 numbers, line 1 2"},
      {"xy: four columns", SpectrumFormat::kColumns, "1 2 3 4\n", "holds 4 numbers"},
      {"xy: one column", SpectrumFormat::kColumns, "10\n11\n", "holds one number"},
      {"xy: an error of 0", SpectrumFormat::kColumns, "-1 10 1\n0 11 0\n", "line 2: an error of a count must be above 0"},
      {"xy: text in a count", SpectrumFormat::kColumns, "v c\n-1 10\n0 1x1\n", "line 3: \"1x1\" is not a number"},
      {"WissEl: cut off", SpectrumFormat::kWissel, wsOpen, "it is not XML"},
      {"WissEl: no counts", SpectrumFormat::kWissel, "<WissEl><Comment>x</Comment></WissEl>", "no element holds"},
      {"MPA: no data section", SpectrumFormat::kMpa, "[MPA4A]\nrange=1024\n", "no [DATA0,n] section"},
      {"MPA: fewer counts than declared", SpectrumFormat::kMpa, mpaFile(counts(10), 0, 1024), "declares 1024 channels, 10 follow"},
      {"MPA: a huge declared length", SpectrumFormat::kMpa, "[DATA0,4294967296]\n1\n", "declares more than 65536"},
      {"MPA: no length", SpectrumFormat::kMpa, "[DATA0,abc]\n1\n", "does not say how many"},
      {"MPA: a word among the counts", SpectrumFormat::kMpa, mpaText, "\"1OOOO8\" is not a count"},
      {"chn: inside the header", SpectrumFormat::kChn, chnFile(counts(4)).substr(0, 20), "inside the 32-byte header"},
      {"chn: fewer counts than declared", SpectrumFormat::kChn, chnShort, "declares 1024 channels, 4096 bytes of counts, but holds 400"},
      {"chn: no channels", SpectrumFormat::kChn, chnFile({}, "", false), "declares no channels"},
      {"chn: not its mark", SpectrumFormat::kChn, mcsFile(counts(4)), "not -1"},
      {"mcs: inside the header", SpectrumFormat::kMcs, mcsFile(counts(4)).substr(0, 255), "inside the 256-byte header"},
      {"mcs: fewer counts than declared", SpectrumFormat::kMcs, mcsShort, "but holds 402"},
      {"mcs: a huge declared length", SpectrumFormat::kMcs, mcsFile(counts(2), "", 65535), "declares 65535 channels"},
  };
  for (const Case& k : cases) {
    const ImportOutcome o = readSpectrumOfFormat(k.format, k.bytes);
    EXPECT_FALSE(o.ok) << k.what;
    EXPECT_NE(o.error.find(k.error), std::string::npos) << k.what << ": " << o.error;
  }
}

TEST(SpectrumFormats, TheLoadTakesWhatASpectrumHolds) {
  struct Case {
    const char* what;
    std::string bytes;
    SpectrumFormat format;
    const char* problem;
  };
  const Case cases[] = {
      {"2048 channels", chnFile(counts(2048)), SpectrumFormat::kUnknown, "it holds 2048 channels; a spectrum has at most 1024"},
      {"unformatted named ASCII", dosUnformatted(counts(16)), SpectrumFormat::kAsc, "a DOS unformatted spectrum, not asc"},
      {"a picture", "\x89PNG\r\n\x1a\n" + std::string(20, '\0'), SpectrumFormat::kUnknown, "none of the formats"},
  };
  for (const Case& k : cases) {
    const DecodedSpectrum d = decodeAnySpectrum(0, k.bytes, k.format);
    EXPECT_EQ(d.readerCode, kReadFormatError) << k.what;
    EXPECT_NE(d.problem.find(k.problem), std::string::npos) << k.what << ": " << d.problem;
  }
  // Errors of more channels than a divided spectrum holds: the counts alone, and why.
  const DecodedSpectrum wide = decodeAnySpectrum(0, columnsFile(ramp(600, -6, 0.02), counts(600), ramp(600, 300, 0)),
                                                 SpectrumFormat::kUnknown);
  ASSERT_EQ(wide.readerCode, kReadImported) << wide.problem;
  EXPECT_FALSE(wide.withErrors);
  EXPECT_EQ(wide.count, 600);
  EXPECT_EQ(wide.velocities.size(), 600u);
  ASSERT_EQ(wide.notes.size(), 1u);
  EXPECT_NE(wide.notes[0].find("the error column is not used"), std::string::npos) << wide.notes[0];
}

TEST(SpectrumFormats, ColumnsGiveTheScaleAndTheWeights) {
  // A sinusoidal drive's folded velocities: uneven spacing, kept channel by channel.
  std::vector<double> v;
  for (int i = 0; i < 256; ++i) v.push_back(-10.0 * std::cos(3.14159265358979 * (i + 0.5) / 256.0));
  std::vector<double> e = ramp(256, 300.0, 0.5);
  const DecodedSpectrum d = decodeAnySpectrum(0, columnsFile(v, counts(256), e), SpectrumFormat::kUnknown);
  ASSERT_EQ(d.readerCode, kReadImported) << d.problem;
  ASSERT_EQ(d.velocities.size(), 256u);
  Session s;
  initSession(s);
  ASSERT_TRUE(loadDecodedSpectrum(s, d, "SINE.XY").ok);
  applyFileVelocities(s, d.velocities);
  EXPECT_TRUE(s.flags.divided);  // the errors weigh the channels
  EXPECT_TRUE(s.flags.calibrated);
  EXPECT_FALSE(s.flags.linearScale);
  EXPECT_EQ(s.spectrum.channelCount, 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_NEAR(s.calibration.velocity[size_t(i)], v[size_t(i)], 1e-6) << i;
    EXPECT_EQ(s.spectrum.counts[size_t(i)], float(counts(256)[size_t(i)])) << i;
    EXPECT_NEAR(s.spectrum.counts[size_t(256 + i)], e[size_t(i)], 1e-3) << i;
  }
  EXPECT_NEAR(s.calibration.calAmplitude, 10.0f, 1e-3f);

  // A first column of channel numbers is no scale.
  const DecodedSpectrum numbered = decodeAnySpectrum(0, columnsFile(ramp(64, 1, 1), counts(64)), SpectrumFormat::kUnknown);
  ASSERT_EQ(numbered.readerCode, kReadImported);
  EXPECT_TRUE(numbered.velocities.empty());
  ASSERT_EQ(numbered.notes.size(), 1u);
  EXPECT_NE(numbered.notes[0].find("numbers the channels"), std::string::npos);
}

TEST(SpectrumFormats, ANumericDosTitleIsNamedAndTheCountsFormatReadsIt) {
  const std::string bytes = "17312\r\n" + countsFile(counts(600));
  const DecodedSpectrum dos = decodeAnySpectrum(0, bytes, SpectrumFormat::kUnknown);
  ASSERT_EQ(dos.readerCode, kReadAscii);
  EXPECT_EQ(dos.count, 600);
  ASSERT_EQ(dos.notes.size(), 1u);
  EXPECT_NE(dos.notes[0].find("--format counts"), std::string::npos) << dos.notes[0];
  const DecodedSpectrum plain = decodeAnySpectrum(0, bytes, SpectrumFormat::kCounts);
  ASSERT_EQ(plain.readerCode, kReadImported);
  EXPECT_EQ(plain.count, 601);
  EXPECT_EQ(plain.counts[0], 17312.0f);
  EXPECT_TRUE(plain.notes.empty());
}

TEST(SpectrumFormats, NamesOnTheCommandLine) {
  for (const char* name : {"asc", "unf", "counts", "xy", "ws5", "w98", "mpa", "chn", "mcs", "CHN"})
    EXPECT_NE(spectrumFormatNamed(name), SpectrumFormat::kUnknown) << name;
  EXPECT_EQ(spectrumFormatNamed("w98"), SpectrumFormat::kWissel);
  EXPECT_EQ(spectrumFormatNamed("spe"), SpectrumFormat::kUnknown);
  EXPECT_EQ(spectrumFormatNamed("unknown"), SpectrumFormat::kUnknown);
  EXPECT_EQ(spectrumFormatName(SpectrumFormat::kColumns), "xy");
}

}  // namespace
}  // namespace qfv
