// qfv convert as a user runs it: every target format read back by its reader, the DOS files
// as the menus read them, and nothing replaced that should not be.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/commands.h"
#include "console/buf_array.h"
#include "dialogs/working_forms.h"
#include "spectrum/formats/spectrum_import.h"
#include "spectrum/spectrum_reader.h"
#include "tests/support/format_fixtures.h"
#include "tests/support/qfv_run.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

using test::QfvRun;
using test::runQfv;

std::vector<uint32_t> counts(size_t n) {
  std::vector<uint32_t> c;
  for (size_t i = 0; i < n; ++i) c.push_back(static_cast<uint32_t>(250000 + 13 * i + (i % 5)));
  return c;
}

std::vector<double> velocities(size_t n) {
  std::vector<double> v;
  for (size_t i = 0; i < n; ++i) v.push_back(-9.5 * std::cos(3.14159265358979 * (double(i) + 0.5) / double(n)));
  return v;
}

std::vector<double> errors(size_t n) {
  std::vector<double> e;
  for (size_t i = 0; i < n; ++i) e.push_back(500.0 + 0.25 * double(i));
  return e;
}

// What the menus' reader takes from a DOS file: the title, the values and their number.
struct DosRead {
  int32_t code = 0;
  Title title;
  ChannelCounts values{};
  int32_t n = 0;
};
DosRead readDos(const std::string& bytes) {
  DosRead r;
  r.code = decodeSpectrumBytes(bytes, r.title, r.values, r.n);
  return r;
}

TEST(ConvertCommand, EachTargetReadsBackAsItWasWritten) {
  test::Workspace ws;
  const size_t n = 512;
  ws.write("SINE.XY", test::columnsFile(velocities(n), counts(n), errors(n)));
  ws.write("FOIL.CHN", test::chnFile(counts(1024), "iron foil"));

  // Counts and errors of 512 channels: the DOS divided spectrum, both forms.
  for (const char* to : {"asc", "unf"}) {
    const QfvRun r = runQfv(ws, std::string("convert SINE.XY --to ") + to);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = std::string("SINE.") + (to[0] == 'a' ? "ASC" : "UNF");
    EXPECT_NE(r.out.find("SINE.XY: wrote " + written + " (xy, 512 channels with errors)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("warning: the velocity column is not kept"), std::string::npos) << r.err;
    const DosRead d = readDos(ws.read(written));
    ASSERT_EQ(d.code, to[0] == 'a' ? kReadAscii : kReadUnformatted);
    ASSERT_EQ(d.n, 1024);
    EXPECT_EQ(d.values[0], -float(counts(n)[0]) - 1.0f);  // the mark of a divided spectrum
    for (size_t i = 1; i < n; ++i) ASSERT_EQ(d.values[i], float(counts(n)[i])) << i;
    // The ASCII form writes whole numbers, as the DOS program's writer does, and says so.
    const bool ascii = to[0] == 'a';
    EXPECT_EQ(r.err.find("rounds every value to a whole number") != std::string::npos, ascii) << r.err;
    for (size_t i = 0; i < n; ++i) ASSERT_NEAR(d.values[n + i], errors(n)[i], ascii ? 0.5 : 1e-3) << i;
  }
  // The columns keep everything, the counts the counts.
  const QfvRun xy = runQfv(ws, "convert --out . FOIL.CHN --to xy");
  ASSERT_EQ(xy.status, 0) << xy.err;
  const DecodedSpectrum back = decodeAnySpectrum(0, ws.read("FOIL.XY"), SpectrumFormat::kUnknown);
  ASSERT_EQ(back.readerCode, kReadImported) << back.problem;
  EXPECT_EQ(back.format, SpectrumFormat::kColumns);
  EXPECT_TRUE(back.velocities.empty());  // channel numbers
  ASSERT_EQ(back.count, 1024);
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(back.counts[i], float(counts(1024)[i])) << i;
  EXPECT_EQ(back.title.trimmed(), "iron foil");

  ASSERT_EQ(runQfv(ws, "convert SINE.XY --to xy --out sub").status, 2);  // no such directory
  ws.write("sub/.keep", "");
  const QfvRun again = runQfv(ws, "convert SINE.XY --to xy --out sub");
  ASSERT_EQ(again.status, 0) << again.err;
  const DecodedSpectrum sine = decodeAnySpectrum(0, ws.read("sub/SINE.XY"), SpectrumFormat::kUnknown);
  ASSERT_EQ(sine.readerCode, kReadImported) << sine.problem;
  ASSERT_TRUE(sine.withErrors);
  ASSERT_EQ(sine.velocities.size(), n);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_NEAR(sine.velocities[i], velocities(n)[i], 1e-5) << i;
    ASSERT_NEAR(sine.counts[n + i], errors(n)[i], 1e-3) << i;
  }

  const QfvRun plain = runQfv(ws, "convert FOIL.CHN --to counts");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.err.find("warning: the title is not kept"), std::string::npos) << plain.err;
  std::string expected;
  for (uint32_t c : counts(1024)) expected += std::to_string(c) + "\r\n";
  EXPECT_EQ(ws.read("FOIL.TXT"), expected);
  const DecodedSpectrum txt = decodeAnySpectrum(0, ws.read("FOIL.TXT"), SpectrumFormat::kUnknown);
  EXPECT_EQ(txt.format, SpectrumFormat::kCounts);
  EXPECT_EQ(txt.count, 1024);
}

// TRANSFER F1 reads what it writes: the counts of the ORTEC file, and a divided spectrum
// from the columns' errors.
TEST(ConvertCommand, TheMenusOpenWhatItWrites) {
  test::Workspace ws;
  ws.write("FOIL.CHN", test::chnFile(counts(1024), "iron foil"));
  ws.write("SINE.XY", test::columnsFile(velocities(512), counts(512), errors(512)));
  ws.write("SPECTRA/.keep", "");
  ASSERT_EQ(runQfv(ws, "convert FOIL.CHN --to asc --out SPECTRA").status, 0);
  ASSERT_EQ(runQfv(ws, "convert SINE.XY --to unf --out SPECTRA").status, 0);
  {
    test::Session s("FOIL.ASC\n");
    profile.spectrumDir = "A:\\SPECTRA\\";
    bool failed = true;
    loadSpectrumFromPicker(failed);
    ASSERT_FALSE(failed);
    EXPECT_EQ(spectrum.title.trimmed(), "iron foil");
    ASSERT_EQ(spectrum.channelCount, 1024);
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(spectrum.counts[i], float(counts(1024)[i])) << i;
    EXPECT_FALSE(flags.divided);
  }
  test::Session s("SINE.UNF\n");
  profile.spectrumDir = "A:\\SPECTRA\\";
  bool failed = true;
  loadSpectrumFromPicker(failed);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(flags.divided);
  ASSERT_EQ(spectrum.channelCount, 512);
  for (size_t i = 0; i < 512; ++i) {
    ASSERT_EQ(spectrum.counts[i], float(counts(512)[i])) << i;
    ASSERT_NEAR(spectrum.counts[512 + i], errors(512)[i], 1e-3) << i;
  }
}

TEST(ConvertCommand, NothingIsReplacedUnasked) {
  test::Workspace ws;
  ws.write("A.CHN", test::chnFile(counts(64)));
  ws.write("A.MCS", test::mcsFile(counts(64)));
  ws.write("B.ASC", "B\r\n 1\r\n 2\r\n 3\r\n");
  ws.write("A.ASC", "kept");
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"convert A.CHN --to asc", 2, "A.CHN: A.ASC exists (--force replaces it)"},
      {"convert B.ASC --to asc --force", 2, "B.ASC: B.ASC is a spectrum being converted: it is not replaced"},
      {"convert A.CHN A.MCS --to unf", 2, "A.MCS: A.UNF was written from another spectrum of this run"},
      {"convert A.CHN --to spe", 2, "--to takes asc, unf, counts or xy"},
      {"convert A.CHN", 2, "--to is required"},
      {"convert --format mcs A.CHN --to xy", 2, "A.CHN: cannot read the spectrum as mcs: its first word is not -4"},
      {"convert MISSING.CHN --to xy", 2, "MISSING.CHN: cannot read the spectrum"},
  };
  for (const Case& c : cases) {
    const QfvRun r = runQfv(ws, c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_EQ(ws.read("A.ASC"), "kept");
  EXPECT_EQ(ws.read("B.ASC"), "B\r\n 1\r\n 2\r\n 3\r\n");
  const QfvRun forced = runQfv(ws, "convert A.CHN --to asc --force");
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(readDos(ws.read("A.ASC")).n, 64);
}

}  // namespace
}  // namespace qfv
