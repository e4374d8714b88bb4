// "qfv fit --joint" with --plot and --export: each spectrum's figure and curve table as the
// ordinary fit writes them, with the joint fit's curve, the same bytes whatever -j.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fit_fixtures.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 512;
constexpr double kMmPerChannel = 8.0 / 512, kCentre = 256.5;
const char* const kCalibrate = " --calibrate linear:0.015625,256.5";
const char* const kModel =
    "[background]\nbase_line = 1.0e6\n[fe]\nkind = \"doublet\"\nisomer_shift = 0.40\nquadrupole_splitting = 0.70\n"
    "width = 0.30\narea = 35000\n";
const char* const kShared = "[joint]\nshared = [\"fe.quadrupole_splitting\", \"fe.width\"]\n";

// A doublet of splitting 0.75 mm/s and area 40000 counts mm/s at the shift given, normal noise from the seed.
std::string doublet(double shift, uint64_t seed) {
  fixture::Noise noise(seed);
  auto lorentz = [](double v, double p) { return (0.14 / M_PI) / ((v - p) * (v - p) + 0.14 * 0.14); };
  std::string text = "doublet\r\n";
  for (int n = 1; n <= kChannels; ++n) {
    const double v = (n - kCentre) * kMmPerChannel;
    const double mean = 1.0E6 - 20000.0 * (lorentz(v, shift - 0.375) + lorentz(v, shift + 0.375));
    char line[32];
    std::snprintf(line, sizeof line, " %.0f\r\n", std::floor(mean + std::sqrt(mean) * noise.gaussian() + 0.5));
    text += line;
  }
  return text;
}

std::vector<std::vector<std::string>> rows(const std::string& tsv) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(tsv);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    out.push_back(std::move(fields));
  }
  return out;
}

std::map<std::string, std::string> filesIn(const test::Workspace& ws, const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(ws.path(dir))) files[e.path().filename().string()] = ws.read(dir + "/" + e.path().filename().string());
  return files;
}

TEST(JointFiles, EachSpectrumIsDrawnAndTabledWithTheJointCurveTheSameForAnyJobCount) {
  test::Workspace ws;
  ws.write("series.toml", std::string(kModel) + kShared);
  const std::vector<std::string> names = {"S1.ASC", "S2.ASC", "S3.ASC", "S4.ASC", "S5.ASC"};
  std::string files;
  for (size_t k = 0; k < names.size(); ++k) {
    ws.write(names[k], doublet(0.3 + 0.05 * static_cast<double>(k), 40 + k));
    files += " " + names[k];
  }
  for (const char* d : {"p1", "p8", "e1", "e8"}) fs::create_directories(ws.path(d));
  const std::string base = std::string("fit --joint --model series.toml --bounds 21,490") + kCalibrate;
  const test::QfvRun one = runQfv(ws, base + " -j 1 --plot p1 --export e1" + files);
  ASSERT_EQ(one.status, 0) << one.err << one.out;
  const test::QfvRun eight = runQfv(ws, base + " -j 8 --plot p8 --export e8 --plot-format svg,png,pdf" + files);
  ASSERT_EQ(eight.status, 0) << eight.err;
  EXPECT_EQ(one.out, eight.out);

  const auto figures1 = filesIn(ws, "p1"), figures8 = filesIn(ws, "p8");
  const auto tables1 = filesIn(ws, "e1"), tables8 = filesIn(ws, "e8");
  ASSERT_EQ(figures1.size(), 2 * names.size());
  ASSERT_EQ(figures8.size(), 3 * names.size());
  ASSERT_EQ(tables1.size(), names.size());
  for (const auto& [name, bytes] : figures1) EXPECT_EQ(figures8.at(name), bytes) << name;
  EXPECT_EQ(tables1, tables8);

  // Each table's model is the joint fit's: its chi-square over the fitted channels is the line's.
  std::istringstream lines(one.out);
  size_t seen = 0;
  for (std::string line; std::getline(lines, line);) {
    // "S1.ASC: chi2 123.45 over 470 channels; ..."
    char name[16] = {};
    double lineChi = 0.0;
    int lineChannels = 0;
    if (std::sscanf(line.c_str(), "%15[^:]: chi2 %lf over %d channels", name, &lineChi, &lineChannels) != 3) continue;
    ++seen;
    const std::string stem = std::string(name).substr(0, 2);
    const auto table = rows(tables1.at(stem + ".tsv"));
    ASSERT_EQ(table.size(), kChannels + 1u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"channel", "velocity", "counts", "error", "model", "base_line", "fe"}));
    double sum = 0.0;
    int channels = 0;
    for (size_t r = 1; r < table.size(); ++r) {
      const double counts = std::stod(table[r][2]), error = std::stod(table[r][3]), model = std::stod(table[r][4]);
      EXPECT_NEAR(std::stod(table[r][1]), (static_cast<double>(r) - kCentre) * kMmPerChannel, 1e-6);
      // One site: its lines on the base line are the whole model.
      EXPECT_NEAR(std::stod(table[r][6]), model, 1e-6 * model);
      if (r < 21 || r > 490) continue;
      sum += (counts - model) * (counts - model) / (error * error);
      ++channels;
    }
    EXPECT_EQ(channels, lineChannels) << line;
    EXPECT_NEAR(sum, lineChi, 0.006) << line;
  }
  EXPECT_EQ(seen, names.size()) << one.out;
}

TEST(JointFiles, OneSpectrumGivesTheOrdinaryFitsTable) {
  test::Workspace ws;
  ws.write("plain.toml", kModel);
  ws.write("S.ASC", doublet(0.45, 7));
  for (const char* d : {"joint", "plain", "pj", "pp"}) fs::create_directories(ws.path(d));
  const test::QfvRun joint = runQfv(ws, std::string("fit --joint --model plain.toml") + kCalibrate + " --export joint --plot pj S.ASC");
  ASSERT_EQ(joint.status, 0) << joint.err;
  const test::QfvRun plain = runQfv(ws, std::string("fit --model plain.toml") + kCalibrate + " --export plain --plot pp S.ASC");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(filesIn(ws, "pj").size(), filesIn(ws, "pp").size());
  const auto a = rows(ws.read("joint/S.tsv")), b = rows(ws.read("plain/S.tsv"));
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a[0], b[0]);
  for (size_t r = 1; r < a.size(); ++r) {
    ASSERT_EQ(a[r].size(), b[r].size());
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(a[r][c], b[r][c]) << r;
    // The two fits end within a small part of an error of each other.
    const double error = std::stod(b[r][3]);
    for (size_t c = 4; c < a[r].size(); ++c) EXPECT_NEAR(std::stod(a[r][c]), std::stod(b[r][c]), 1e-3 * error) << r << " " << c;
  }
}

}  // namespace
}  // namespace qfv
