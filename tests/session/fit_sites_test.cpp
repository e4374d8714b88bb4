// "qfv fit" on a two-site spectrum: the site areas and fractions with their errors, the JSON
// document, the curve tables, the figures, and the warnings on input read otherwise than meant.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "job/fit_input_checks.h"
#include "dialogs/working_forms.h"
#include "tests/support/png_file.h"
#include "tests/support/fit_fixtures.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

using nlohmann::json;

// Channels are numbered from 1, so 256.5 is the middle of 1 to 512 and the velocities run
// symmetrically: channel 1 lies at (1 - 256.5) * 0.05 = -12.775 mm/s, channel 512 at +12.775. The
// calibration in kOptions repeats 0.05 and 256.5 as text and has to change together with these
// constants.
constexpr int kChannels = 512;
constexpr double kMmPerChannel = 0.05;
constexpr double kCentre = 256.5;
// A singlet (site A) and a doublet (site B) of one width.
constexpr double kBase = 1.0E6, kDepthA = 30000.0, kDepthB = 20000.0, kShiftA = -0.8, kShiftB = 0.6, kSplitB = 1.6,
                 kWidth = 0.3;
// All lines have one width, so areas go as depths. kDepthB is the depth of each doublet line and
// counts twice: 30000 / (30000 + 40000) = 0.4286.
constexpr double kFractionA = kDepthA / (kDepthA + 2.0 * kDepthB);

const char* const kTwoSites =
    " 3\n0\n0\n 1\n 2\n 3\n 1\nA singlet and a doublet\n"
    "Base line\n 1\n"
    "Site A\n 1\n 0\n 0\n"
    "Site B\n 0\n 1\n 1\n"
    "Shift A\n 1\n 0\n 0\n"
    "Shift B\n 0\n 1\n 1\n"
    "Splitting B\n 0\n -0.5\n 0.5\n"
    "Width\n 1\n 1\n 1\n"
    "ETM\n";
// One value per parameter, in the order of the matrix rows. All but the base line are off the true
// values, so the fit has to move to pass. The fourth, -0.7 for Shift A, is the one that "--fix 4"
// holds.
const char* const kStart = "1.0E6\n25000\n25000\n-0.7\n0.5\n1.5\n0.35\n";
const char* const kOptions = "fit --tmatrix TWO.TM --start start.txt --calibrate linear:0.05,256.5";

// kWidth is the full width at half depth: at v = centre + 0.15, t is 0.5 and the result is depth /
// 2. The area under the dip is therefore pi / 2 * depth * kWidth, which the area test relies on.
double lorentzian(double depth, double centre, double v) {
  const double t = (v - centre) / kWidth;
  return depth / (1.0 + 4.0 * t * t);
}

// Counts of the two sites with Poisson-like noise from the seed (the normal approximation).
std::string twoSiteSpectrum(uint64_t seed) {
  fixture::Noise noise(seed);
  std::string text = "two sites, 80 K\r\n";
  for (int n = 1; n <= kChannels; ++n) {
    const double v = (n - kCentre) * kMmPerChannel;
    const double y = kBase - lorentzian(kDepthA, kShiftA, v) - lorentzian(kDepthB, kShiftB - kSplitB / 2, v) -
                     lorentzian(kDepthB, kShiftB + kSplitB / 2, v);
    char line[32];
    // The noise has the standard deviation sqrt(y), about 1000 counts on a base of 1.0E6, and
    // counts are whole numbers as in a measured spectrum. The tests on errors need this size of
    // noise, since the fit's errors are compared with the scatter it causes.
    std::snprintf(line, sizeof line, " %.0f\r\n", std::round(y + std::sqrt(y) * noise.gaussian()));
    text += line;
  }
  return text;
}

using test::QfvRun;
using test::runQfv;

// The default profile but for the report file and no stop question.
void profile(const test::Workspace& ws) { ws.writeProfile({{1, 0}, {16, -8}}, "C:\\", "C:\\"); }

// Writes the files that kOptions names, so it has to come before runQfv; each test then adds its
// own spectra.
void twoSiteWorkspace(const test::Workspace& ws) {
  profile(ws);
  ws.write("TWO.TM", kTwoSites);
  ws.write("start.txt", kStart);
}

// A small validator of the schema keywords the document's schema uses.
std::string schemaProblem(const json& schema, const json& value, const std::string& where) {
  // Returns the first mismatch as text that starts with its path, or an empty string if there is
  // none. Keywords not handled here are passed over silently, so a schema that starts to use
  // another one needs a check added.
  if (schema.contains("type")) {
    auto is = [&](const std::string& t) {
      // An integer also passes as "number", but a value stored as floating point, such as 1.0,
      // does not pass as "integer".
      return (t == "object" && value.is_object()) || (t == "array" && value.is_array()) ||
             (t == "string" && value.is_string()) || (t == "boolean" && value.is_boolean()) ||
             (t == "null" && value.is_null()) || (t == "number" && value.is_number()) ||
             (t == "integer" && (value.is_number_integer() || value.is_number_unsigned()));
    };
    const json& t = schema["type"];
    bool ok = false;
    // "type" may be one name or a list of names, of which one has to match; a list is how a value
    // that may be null is allowed.
    if (t.is_string()) ok = is(t.get<std::string>());
    else
      for (const json& one : t) ok = ok || is(one.get<std::string>());
    if (!ok) return where + ": " + value.type_name() + " is not of type " + t.dump();
  }
  if (schema.contains("enum")) {
    bool found = false;
    for (const json& e : schema["enum"]) found = found || e == value;
    if (!found) return where + ": " + value.dump() + " is not one of " + schema["enum"].dump();
  }
  if (value.is_object()) {
    if (schema.contains("required"))
      for (const json& r : schema["required"])
        if (!value.contains(r.get<std::string>())) return where + ": lacks " + r.get<std::string>();
    // Only properties present in the value are descended into; a missing one is a problem only if
    // "required" names it. Members the schema doesn't mention are accepted.
    if (schema.contains("properties"))
      for (const auto& [name, sub] : schema["properties"].items())
        if (value.contains(name)) {
          const std::string p = schemaProblem(sub, value[name], where + "." + name);
          if (!p.empty()) return p;
        }
  }
  if (value.is_array() && schema.contains("items"))
    for (size_t k = 0; k < value.size(); ++k) {
      // The path grows with each level, so a problem deep down reads like "$.spectra[0].title:
      // ...".
      const std::string p = schemaProblem(schema["items"], value[k], where + "[" + std::to_string(k) + "]");
      if (!p.empty()) return p;
    }
  return {};
}

json readJson(const test::Workspace& ws, const std::string& name) { return json::parse(ws.read(name)); }

TEST(FitSites, FractionsRecoveredWithErrorsThatMatchTheirScatter) {
  test::Workspace ws;
  twoSiteWorkspace(ws);
  constexpr int kSpectra = 40;
  std::string files;
  for (int i = 0; i < kSpectra; ++i) {
    const std::string name = "S" + std::to_string(i) + ".ASC";
    // Each spectrum gets a seed of its own, 1000 to 1039, so that the noise differs between files
    // and the results scatter.
    ws.write(name, twoSiteSpectrum(1000 + static_cast<uint64_t>(i)));
    files += " " + name;
  }
  const QfvRun r = runQfv(ws, std::string(kOptions) + " -j 4 --json fit.json" + files);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const json doc = readJson(ws, "fit.json");
  ASSERT_EQ(doc["spectra"].size(), static_cast<size_t>(kSpectra));

  // The sites are the lines of each amplitude parameter, named after it.
  const json& first = doc["spectra"][0]["sites"];
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]["name"], "Site A");
  EXPECT_EQ(first[1]["name"], "Site B");
  EXPECT_EQ(doc["spectra"][0]["siteAreaUnit"], "counts*mm/s");

  double sumF = 0, sumF2 = 0, sumErrF = 0, sumA = 0, sumA2 = 0, sumErrA = 0;
  // pi / 2 * 30000 * 0.3 = 14137 counts*mm/s.
  const double trueArea = std::numbers::pi / 2.0 * kDepthA * kWidth;
  for (const json& s : doc["spectra"]) {
    const double f = s["sites"][0]["fraction"], ef = s["sites"][0]["fractionError"];
    const double a = s["sites"][0]["area"], ea = s["sites"][0]["areaError"];
    EXPECT_NEAR(f + s["sites"][1]["fraction"].get<double>(), 1.0, 1e-9);
    // The two fractions share one error: they add up to 1.
    EXPECT_NEAR(ef, s["sites"][1]["fractionError"].get<double>(), 1e-9 * ef);
    // Four errors leave room for chance: for normal noise a single value falls outside about once
    // in 16000, so 40 spectra rarely trip it.
    EXPECT_LT(std::fabs(f - kFractionA), 4.0 * ef) << s["file"];
    sumF += f, sumF2 += f * f, sumErrF += ef;
    sumA += a, sumA2 += a * a, sumErrA += ea;
  }
  const double n = kSpectra;
  // Standard deviation over the series from the running sums, with n - 1 because the mean comes
  // from the same values.
  const double meanF = sumF / n, sdF = std::sqrt((sumF2 - n * meanF * meanF) / (n - 1));
  const double meanA = sumA / n, sdA = std::sqrt((sumA2 - n * meanA * meanA) / (n - 1));
  // The mean of 40 values scatters by sd / sqrt(40), so the bound is about 0.47 of the scatter of
  // one fit. It catches a bias that the looser check on each spectrum would let through.
  EXPECT_NEAR(meanF, kFractionA, 3.0 * sdF / std::sqrt(n));
  EXPECT_NEAR(meanA, trueArea, 3.0 * sdA / std::sqrt(n));
  // The errors from the covariance against the scatter of the series; with 40 spectra the
  // scatter itself is known to about 11 %. Errors from the diagonal alone would be far off.
  EXPECT_NEAR(sumErrF / n / sdF, 1.0, 0.3) << "error " << sumErrF / n << " scatter " << sdF;
  // The limit of 0.3 is nearly three times the 11 % uncertainty of the scatter.
  EXPECT_NEAR(sumErrA / n / sdA, 1.0, 0.3) << "error " << sumErrA / n << " scatter " << sdA;
}

TEST(FitSites, JsonFollowsItsSchemaAndAgreesWithTheLineAndTable) {
  test::Workspace ws;
  twoSiteWorkspace(ws);
  ws.write("S.ASC", twoSiteSpectrum(7));
  // This file holds no number, so it can't be fitted. The run still has to fit the other one and
  // give this one an entry in the document.
  ws.write("BAD.ASC", "no counts here\r\n x\r\n");
  const QfvRun r = runQfv(ws, std::string(kOptions) + " --fix 4 --json fit.json --csv fit.csv S.ASC BAD.ASC");
  // One file that fails makes the status 2, although S.ASC converged.
  ASSERT_EQ(r.status, 2) << r.err;
  const json doc = readJson(ws, "fit.json");
  std::ifstream schemaFile(QFV_SOURCE_DIR "/app/fit_json.schema.json");
  const json fileSchema = json::parse(schemaFile);
  EXPECT_EQ(schemaProblem(fileSchema, doc, "$"), "");

  const json& s = doc["spectra"][0];
  EXPECT_EQ(s["title"], "two sites, 80 K");
  EXPECT_EQ(s["status"], "converged");
  EXPECT_EQ(s["calibration"]["kind"], "linear");
  EXPECT_NEAR(s["calibration"]["mmPerSPerChannel"].get<double>(), 0.05, 1e-7);
  // Five channels are left out at each end: the fit runs from 6 to 507.
  EXPECT_EQ(s["fitBounds"]["first"], 6);
  EXPECT_EQ(s["fitBounds"]["last"], kChannels - 5);
  // Stops the test here if the count is wrong, since the indexing below needs all seven.
  ASSERT_EQ(s["parameters"].size(), 7u);
  EXPECT_TRUE(s["parameters"][3]["fixed"].get<bool>());
  EXPECT_TRUE(s["parameters"][3]["error"].is_null());
  // The covariance holds the free parameters only; its diagonal gives the errors printed.
  const json& cov = s["covariance"];
  // Parameter numbers count from 1; 4 is missing because it is fixed.
  EXPECT_EQ(cov["parameters"], json({1, 2, 3, 5, 6, 7}));
  for (size_t k = 0; k < 6; ++k) {
    // The matrix has no row for the fixed parameter, so its index has to be mapped: row 3 belongs
    // to parameter 5, which is element 4 of the full list.
    const int full = cov["parameters"][k];
    const double error = s["parameters"][static_cast<size_t>(full - 1)]["error"];
    EXPECT_NEAR(std::sqrt(cov["matrix"][k][k].get<double>()), error, 1e-6 * error) << full;
    EXPECT_NEAR(s["correlation"][k][k].get<double>(), 1.0, 1e-6);
  }
  const json& bad = doc["spectra"][1];
  EXPECT_EQ(bad["status"], "error");
  EXPECT_TRUE(bad["reason"].is_string());
  EXPECT_TRUE(bad["iterations"].is_null());

  // The table has the title, no error and 1 in its fixed column for the fixed parameter, and the same site numbers.
  std::istringstream csv(ws.read("fit.csv"));
  std::string header, row;
  std::getline(csv, header);
  std::getline(csv, row);
  EXPECT_EQ(header.find("file,title,status,reason,"), 0u) << header;
  EXPECT_NE(header.find(",Shift A,Shift A_error,Shift A_fixed,"), std::string::npos) << header;
  EXPECT_NE(header.find(",Site B_fraction,Site B_fraction_error"), std::string::npos) << header;
  // The title is quoted because it holds a comma, and the two commas after "converged" enclose an
  // empty reason.
  EXPECT_EQ(row.find("S.ASC,\"two sites, 80 K\",converged,,"), 0u) << row;
  // The start value -0.7 as a single-precision number, to nine digits; the empty field after it is
  // the error and the 1 is the fixed column.
  EXPECT_NE(row.find(",-0.699999988,,1,"), std::string::npos) << row;
  // The line rounds each value by its error.
  EXPECT_NE(r.out.find("Shift A = -0.7 (fixed)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; sites: Site A area = "), std::string::npos) << r.out;
  // No number in the output may be in exponent form, such as 1.2e-05.
  EXPECT_EQ(r.out.find("e-0"), std::string::npos) << r.out;
}

TEST(FitSites, CurveTableHasEveryChannelAndSitesThatAddUpToTheModel) {
  test::Workspace ws;
  twoSiteWorkspace(ws);
  ws.write("S.ASC", twoSiteSpectrum(8));
  const QfvRun r = runQfv(ws, std::string(kOptions) + " --export curves S.ASC");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(ws.read("curves/S.tsv"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "channel\tvelocity\tcounts\terror\tmodel\tbase_line\tSite A\tSite B");
  int rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    double c[8];
    // A short or malformed line stops the test before the unset elements of c are used.
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf", &c[0], &c[1], &c[2], &c[3], &c[4],
                          &c[5], &c[6], &c[7]),
              8)
        << line;
    EXPECT_EQ(c[0], rows);
    EXPECT_NEAR(c[1], (rows - kCentre) * kMmPerChannel, 1e-5);
    EXPECT_NEAR(c[3], std::sqrt(c[2]), 1e-3);
    // Each site column is the base line less that site's dip, so the base line is taken off before
    // adding. With a base of 1000000 and sites at 990000 and 995000, the model is 985000.
    EXPECT_NEAR(c[5] + (c[6] - c[5]) + (c[7] - c[5]), c[4], 0.5) << line;
  }
  EXPECT_EQ(rows, kChannels);
}

using test::Png;
using test::readPng;

// The tolerance holds for each colour component separately, which lets slightly different shades
// count.
size_t pixelsNear(const Png& p, int r, int g, int b, int tolerance) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
    if (std::abs(p.rgb[i] - r) <= tolerance && std::abs(p.rgb[i + 1] - g) <= tolerance &&
        std::abs(p.rgb[i + 2] - b) <= tolerance)
      ++n;
  return n;
}

TEST(FitSites, FiguresInEveryFormatWithTheSitesInTheirColours) {
  test::Workspace ws;
  twoSiteWorkspace(ws);
  ws.write("S.ASC", twoSiteSpectrum(9));
  const QfvRun r = runQfv(ws, std::string(kOptions) + " --plot fig --plot-format svg,png,pdf --yaxis absorption S.ASC");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ws.read("fig/S.svg").find("<title>two sites, 80 K</title>"), std::string::npos);
  const std::string pdf = ws.read("fig/S.pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  // The page is 252 by 234 points, or 3.5 by 3.25 inches; the PNG's 1050 by 975 pixels are the
  // same size at 300 dots per inch.
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 252 234 ]"), std::string::npos);
  const Png png = readPng(ws.path("fig/S.png"));
  ASSERT_EQ(png.width, 1050);
  ASSERT_EQ(png.height, 975);
  // The shading of each site: its palette colour at a quarter over white.
  EXPECT_GT(pixelsNear(png, 191, 219, 235, 4), 800u);
  // A palette component of 0 becomes 0.75 * 255 = 191, as seen in the red of site A and the blue
  // of site B.
  EXPECT_GT(pixelsNear(png, 248, 230, 191, 4), 800u);
}

TEST(FitSites, FigureOfAFitThatDidNotConvergeSaysSo) {
  test::Workspace ws;
  // The options below name files relative to the workspace, and the start file is overwritten, so
  // the test works on a copy of the example.
  std::filesystem::copy(QFV_SOURCE_DIR "/examples/demo", ws.dir(), std::filesystem::copy_options::recursive);
  // Ten iterations from a field far from the truth.
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n24\n0\n0.6\n");
  const std::string fit = "fit --tmatrix TM/FESEXT.TM --start start.txt --fold auto --calibrate linear:0.03125,256.5 ";
  const QfvRun stopped = runQfv(ws, fit + "--plot late SPECTRA/FE-FOIL.ASC");
  // Status 1 stands for a fit that did not converge; its figures are drawn all the same.
  ASSERT_EQ(stopped.status, 1) << stopped.out << stopped.err;
  // Without --plot-format, SVG and PNG as before.
  EXPECT_TRUE(ws.exists("late/FE-FOIL.svg") && !ws.exists("late/FE-FOIL.pdf"));
  // Same spectrum and options with a start that converges, plotted to another folder so that both
  // figures can be compared.
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
  ASSERT_EQ(runQfv(ws, fit + "--plot done SPECTRA/FE-FOIL.ASC").status, 0);
  // The notice is red text in the header, above the panel where the fit's red curve runs.
  auto headerRed = [&](const std::string& file) {
    Png p = readPng(ws.path(file));
    // Pixels are stored row by row from the top, three values each, so cutting the array keeps the
    // first 145 rows.
    p.rgb.resize(3 * static_cast<size_t>(p.width) * 145);  // above the main panel
    return pixelsNear(p, 204, 13, 13, 30);
  };
  EXPECT_GT(headerRed("late/FE-FOIL.png"), 100u);
  // No red at all in the converged figure shows that the strip is clear of the curve, and that the
  // red counted above is the notice.
  EXPECT_EQ(headerRed("done/FE-FOIL.png"), 0u);
}

TEST(FitSites, ChainedFiguresAreDrawnAfterTheSeries) {
  test::Workspace ws;
  twoSiteWorkspace(ws);
  ws.write("A.ASC", twoSiteSpectrum(10));
  ws.write("B.ASC", twoSiteSpectrum(11));
  const QfvRun r = runQfv(ws, std::string(kOptions) + " --chain --plot fig A.ASC B.ASC");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"fig/A.svg", "fig/A.png", "fig/B.svg", "fig/B.png"}) EXPECT_TRUE(ws.exists(f)) << f;
  // Existence says nothing about the contents, so the last figure is also read back.
  EXPECT_EQ(readPng(ws.path("fig/B.png")).width, 1050);
}

TEST(FitInput, WarningsForInputReadOtherwiseThanMeant) {
  auto lines = [](int count, const char* each) {
    std::string t = "title\r\n";
    for (int k = 0; k < count; ++k) t += each;
    return t;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> found;  // a piece of each warning, in order
  };
  // The limits are tested from both sides: 1024 values give no warning, 1025 do. In the last case
  // all 1030 lines hold two numbers but only 1024 are reported, as the lines past the last channel
  // are not counted there.
  const Case cases[] = {
      {"one count a line", lines(512, " 1000\r\n"), {}},
      {"velocity and counts", lines(512, " -8.0 1000\r\n"), {"512 lines hold more than one number (the first at line 2)"}},
      {"comma between", lines(10, " 1000, 12\r\n") + lines(0, ""), {"10 lines hold more than one number"}},
      {"one stray line", lines(3, " 1000\r\n") + " 5 6\r\n", {"1 line holds more than one number (the first at line 5)"}},
      {"a number and a word", lines(4, " 1000 counts\r\n"), {}},
      {"too many values", lines(1100, " 1000\r\n"), {"it holds 1100 values; a spectrum has at most 1024 channels"}},
      {"as many values as channels", lines(1024, " 1\r\n"), {}},
      {"one value more", lines(1025, " 1\r\n"), {"it holds 1025 values"}},
      {"blank lines past the channels", lines(1000, " 1000\r\n") + lines(100, " \t\r\n"), {}},
      {"a tab between, no line end", lines(3, " 7\n") + "8\t9", {"1 line holds more than one number (the first at line 5)"}},
      {"both", lines(1030, " 1 2\r\n"), {"1024 lines hold more than one number", "it holds 1030 values"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> w = batch::spectrumInputWarnings(c.text);
    // Comparing the sizes first makes an unexpected extra warning fail too, and keeps the index
    // into found in range.
    ASSERT_EQ(w.size(), c.found.size()) << c.name;
    for (size_t k = 0; k < w.size(); ++k) EXPECT_NE(w[k].find(c.found[k]), std::string::npos) << c.name << ": " << w[k];
  }
}

TEST(FitInput, TwoColumnFileIsFittedWithAWarning) {
  test::Workspace ws;
  twoSiteWorkspace(ws);
  std::string twoColumns = "two columns\r\n";
  std::istringstream in(twoSiteSpectrum(12));
  std::string line;
  // Drops the title of the generated spectrum; twoColumns already has its own.
  std::getline(in, line);
  // getline removes only the line feed, so substr takes off the carriage return before the second
  // number is added: " 999874\r" becomes " 999874 0.0\r\n".
  for (int n = 1; std::getline(in, line); ++n) twoColumns += line.substr(0, line.size() - 1) + " 0.0\r\n";
  ws.write("TWO.ASC", twoColumns);
  // Read as the DOS program reads it: the first number of each line.
  const QfvRun r = runQfv(ws, std::string(kOptions) + " --format asc TWO.ASC");
  // The warning leaves the status at 0 and goes to the error stream, while the result line stays
  // first in the normal output.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("TWO.ASC: converged"), 0u) << r.out;
  EXPECT_NE(r.err.find("qfv fit: TWO.ASC: warning: 512 lines hold more than one number"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qfv
