// Spectra of every format through qfv fit: the format detected and named, the same fit as the
// DOS file of the same counts, a velocity column as the scale, and the DOS reading kept.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dialogs/working_forms.h"
#include "spectrum/spectrum_reader.h"
#include "tests/support/foil_spectra.h"
#include "tests/support/format_fixtures.h"
#include "tests/support/qfv_run.h"
#include "tests/support/sine_drive.h"
#include "tests/support/workspace.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;
using test::QfvRun;
using test::runQfv;

void demoWorkspace(const test::Workspace& ws) {
  fs::copy(QFV_SOURCE_DIR "/examples/demo", ws.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ws.writeProfile({{1, 0}, {16, -8}}, "C:\\SPECTRA", "C:\\TM");
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
}

std::vector<uint32_t> demoCounts(const test::Workspace& ws) {
  Title title;
  ChannelCounts counts{};
  int32_t n = 0;
  EXPECT_EQ(decodeSpectrumBytes(ws.read("SPECTRA/FE-FOIL.ASC"), title, counts, n), kReadAscii);
  return std::vector<uint32_t>(counts.begin(), counts.begin() + n);
}

// The spectrum's entry of a --json document.
nlohmann::json fitJson(const test::Workspace& ws, const std::string& options, const std::string& file) {
  const QfvRun r = runQfv(ws, "fit --tmatrix TM/FESEXT.TM --start start.txt " + options + " --json fit.json " + file);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return nlohmann::json::parse(ws.read("fit.json"))["spectra"][0];
}

void expectSameFit(const nlohmann::json& a, const nlohmann::json& b, double sigmas, const std::string& what) {
  ASSERT_EQ(a["parameters"].size(), b["parameters"].size()) << what;
  for (size_t k = 0; k < a["parameters"].size(); ++k) {
    const double va = a["parameters"][k]["value"], vb = b["parameters"][k]["value"], e = a["parameters"][k]["error"];
    EXPECT_NEAR(va, vb, sigmas * e) << what << ": parameter " << k + 1;
  }
}

TEST(SpectrumFormatsCommand, EveryFormatOfTheDemoFoilFitsAsItsDosFile) {
  test::Workspace ws;
  demoWorkspace(ws);
  const std::vector<uint32_t> c = demoCounts(ws);
  ASSERT_EQ(c.size(), 1024u);
  struct Case {
    const char* file;
    std::string bytes;
    const char* format;
  };
  const Case cases[] = {
      {"FOIL.CHN", test::chnFile(c, "iron foil"), "chn"},
      {"FOIL.MCS", test::mcsFile(c, "iron foil"), "mcs"},
      {"FOIL.MPA", test::mpaFile(c, 1), "mpa"},
      {"FOIL.WS5", test::wisselFile(c, "iron foil"), "ws5"},
      {"FOIL.TXT", test::countsFile(c), "counts"},
  };
  const char* const options = "--fold auto --calibrate linear:0.03125,256.5";
  const nlohmann::json dos = fitJson(ws, options, "SPECTRA/FE-FOIL.ASC");
  EXPECT_EQ(dos["format"], "asc");
  for (const Case& k : cases) {
    ws.write(k.file, k.bytes);
    const QfvRun r = runQfv(ws, std::string("fit --tmatrix TM/FESEXT.TM --start start.txt ") + options + " " + k.file);
    ASSERT_EQ(r.status, 0) << k.file << ": " << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("; read as ") + k.format + "\n"), std::string::npos) << r.out;
    const nlohmann::json j = fitJson(ws, options, k.file);
    EXPECT_EQ(j["format"], k.format);
    // The same counts: the same fit to the last digit.
    expectSameFit(dos, j, 0.0, k.file);
  }
  // The MPA file's second spectrum is named, not read.
  const QfvRun mpa = runQfv(ws, std::string("fit --tmatrix TM/FESEXT.TM --start start.txt ") + options + " FOIL.MPA");
  EXPECT_NE(mpa.err.find("warning: the first spectrum, [DATA0,1024 ], is read; the file holds 1 more"), std::string::npos)
      << mpa.err;
}

// A folded spectrum of a sinusoidal drive with its velocity column fits as the raw spectrum
// folded and calibrated in the session does, and both find the doublet's true values.
TEST(SpectrumFormatsCommand, AVelocityColumnIsTheScaleOfAFoldedSinusoidalFile) {
  const fixture::SineDoublet doublet;
  const std::vector<float> raw = doublet.rawCounts(20270103);
  test::Workspace ws;
  demoWorkspace(ws);
  ws.writeProfile({{1, 0}, {16, -8}, {17, 1}}, "C:\\SPECTRA", "C:\\TM");
  ws.write("start.txt", "2.0E6\n1.5E5\n0.3\n0.75\n0.28\n");
  ws.write("RAW.ASC", demo::asciiImage(Title("raw"), raw));
  std::vector<double> velocity;
  std::vector<uint32_t> folded;
  for (int i = 1; i <= 512; ++i) {
    velocity.push_back(doublet.velocity(i));
    folded.push_back(static_cast<uint32_t>(raw[size_t(i - 1)] + raw[size_t(1024 - i)]));
  }
  ws.write("FOLDED.XY", test::columnsFile(velocity, folded));
  auto run = [&](const std::string& options, const std::string& file) {
    const QfvRun r = runQfv(ws, "fit --tmatrix TM/DOUBLET.TM --start start.txt " + options + " --json fit.json " + file);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return std::make_pair(r, nlohmann::json::parse(ws.read("fit.json"))["spectra"][0]);
  };
  const auto [session, inSession] = run("--fold 512.5 --calibrate sinusoidal:4,256.5", "RAW.ASC");
  const auto [file, fromFile] = run("", "FOLDED.XY");
  EXPECT_NE(file.out.find("; read as xy, velocities from the file"), std::string::npos) << file.out;
  EXPECT_EQ(fromFile["calibration"]["kind"], "velocity column");
  EXPECT_NEAR(double(fromFile["calibration"]["amplitudeMmPerS"]), 4.0, 1e-3);
  // The file's velocities are exact, the session's table single precision: a tenth of an error apart at most.
  expectSameFit(inSession, fromFile, 0.1, "velocity column");
  const std::vector<double> truth = doublet.truth();
  for (size_t k = 0; k < truth.size(); ++k)
    EXPECT_NEAR(double(fromFile["parameters"][k]["value"]), truth[k], 3.0 * double(fromFile["parameters"][k]["error"]))
        << "parameter " << k + 1;
  // An explicit scale wins over the file's, and says so.
  const auto [calibrated, json] = run("--calibrate sinusoidal:4,256.5", "FOLDED.XY");
  EXPECT_NE(calibrated.err.find("the file's velocity column is not used"), std::string::npos) << calibrated.err;
  EXPECT_EQ(json["calibration"]["kind"], "sinusoidal");
}

TEST(SpectrumFormatsCommand, ANumericFirstLineIsWarnedOfAndCountsReadsIt) {
  test::Workspace ws;
  demoWorkspace(ws);
  std::vector<uint32_t> c = demoCounts(ws);
  c.resize(1022);  // 1023 lines, not a power of two: the DOS reader's title and 1022 counts
  ws.write("NUMBERS.TXT", "1000000\n" + test::countsFile(c));
  const char* const fit = "fit --tmatrix TM/FESEXT.TM --start start.txt --calibrate linear:0.03125,256.5 ";
  const QfvRun dos = runQfv(ws, std::string(fit) + "NUMBERS.TXT");
  EXPECT_NE(dos.err.find("qfv fit: NUMBERS.TXT: warning: the first line, 1000000, is the title of a DOS ASCII spectrum; "
                         "if it is the first count, read the file with --format counts"),
            std::string::npos)
      << dos.err;
  EXPECT_NE(dos.out.find("; read as asc"), std::string::npos) << dos.out;
  const QfvRun counts = runQfv(ws, std::string(fit) + "--format counts --json fit.json NUMBERS.TXT");
  EXPECT_EQ(counts.err.find("warning"), std::string::npos) << counts.err;
  EXPECT_NE(counts.out.find("; read as counts"), std::string::npos) << counts.out;
  EXPECT_EQ(nlohmann::json::parse(ws.read("fit.json"))["spectra"][0]["fitBounds"]["last"], 1023 - 5);
}

// The drive's line of qfv calibrate, without what names the file and its format.
std::string driveLine(const std::string& out) {
  const size_t at = out.find("linear drive: ");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

TEST(SpectrumFormatsCommand, CalibrateReadsAFoilOfAnyFormat) {
  std::mt19937 random(7);
  const std::vector<float> raw = test::rawFoil(test::kLinearFoil, random);
  const std::vector<uint32_t> c(raw.begin(), raw.end());
  test::Workspace ws;
  ws.write("FOIL.ASC", demo::asciiImage(Title("foil"), raw));
  ws.write("FOIL.CHN", test::chnFile(c, "foil"));
  ws.write("FOIL.WS5", test::wisselFile(c, "foil"));
  const QfvRun dos = runQfv(ws, "calibrate FOIL.ASC");
  ASSERT_EQ(dos.status, 0) << dos.out << dos.err;
  ASSERT_FALSE(driveLine(dos.out).empty()) << dos.out;
  EXPECT_NE(dos.out.find("; read as asc\n"), std::string::npos) << dos.out;
  for (const char* file : {"FOIL.CHN", "FOIL.WS5"}) {
    const QfvRun r = runQfv(ws, std::string("calibrate ") + file);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(driveLine(r.out), driveLine(dos.out)) << file;
  }
  const QfvRun named = runQfv(ws, "calibrate --format mcs FOIL.CHN");
  EXPECT_EQ(named.status, 2);
  EXPECT_NE(named.err.find("FOIL.CHN: not a spectrum of format mcs: its first word is not -4"), std::string::npos)
      << named.err;
}

}  // namespace
}  // namespace qfv
