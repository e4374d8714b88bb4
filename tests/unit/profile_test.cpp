#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "program/profile.h"
#include "platform/dos_drives.h"
#include "tests/support/session.h"
#include "tests/support/temp_tree.h"

namespace qfv {
namespace {

// Options 1..20 of the default profile.
const std::vector<int32_t> kDefaults = {1, 0, 0, 0, 1, 195, 91200, 580013, 1, 0,
                                        0, 0, 1, 0, 1, 1,   0,     0,      0, 14};
const std::string kImproperMessage = " Proper QFV.PIF not found. Default profile taken  Any key to continue";

std::vector<int32_t> options() { return std::vector<int32_t>(profile.iacs.begin() + 1, profile.iacs.begin() + 21); }

// A proper profile: option n holds 100 + n.
std::vector<std::string> goodLines() {
  std::vector<std::string> lines;
  for (int n = 1; n <= 20; ++n) lines.push_back("    " + std::to_string(100 + n));
  lines.push_back("D:\\SPECTRA");
  lines.push_back("E:\\TM");
  lines.push_back("EPIF" + std::string(60, ' '));
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

struct LoadCase {
  const char* what;
  std::string file;  // "<none>": no file at all
  bool proper;
};

std::vector<LoadCase> improperCases() {
  auto with = [](int lineNo, const std::string& text) {
    std::vector<std::string> l = goodLines();
    l[static_cast<size_t>(lineNo - 1)] = text;
    return join(l);
  };
  std::vector<std::string> short22 = goodLines();
  short22.pop_back();
  std::string binary("\x00\xff\x01QFV\x1b[2J\x00", 11);
  return {
      {"no file", "<none>", false},
      {"empty file", "", false},
      {"garbage", "this is not a profile\r\nat all\r\n", false},
      {"binary bytes", binary + join(goodLines()), false},
      {"letters for a number", with(3, "abc"), false},
      {"empty number line", with(4, ""), false},
      {"a lone point", with(4, "."), false},
      {"NUL in a number line", with(2, std::string("\0", 1) + "12"), false},
      {"very long garbage line", with(5, std::string(100000, 'x')), false},
      {"very long number", with(6, std::string(60, '9')), false},
      {"beyond 32 bits", with(7, "2147483648"), false},
      {"below 32 bits", with(7, "-2147483649"), false},
      {"exponent beyond 32 bits", with(8, "1E10"), false},
      {"line 23 missing", join(short22), false},
      {"only 20 lines", join(std::vector<std::string>(20, "1")), false},
      {"no end mark", with(23, "END"), false},
      {"end mark in lower case", with(23, "epif"), false},
      {"end mark past column 72", with(23, std::string(69, ' ') + "EPIF"), false},
      {"end mark anywhere in 72", with(23, std::string(68, ' ') + "EPIF"), true},
      {"end mark with more", with(23, "EPIF and the rest"), true},
      {"end mark inside a word", with(23, "xxEPIFyy"), true},
      {"LF line ends", [] {
         std::string s;
         for (const std::string& l : goodLines()) s += l + "\n";
         return s;
       }(), true},
  };
}

TEST(LoadProfile, ImproperFilesGiveTheDefaultProfileWithItsMessage) {
  for (const LoadCase& c : improperCases()) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    if (c.file != "<none>") tree.writeFile("QFV.PIF", c.file);
    test::Session s(c.proper ? "" : "x");  // a proper file must not wait for a key
    profile.spectrumDir = "unchanged";
    loadProfile(FileName("QFV.PIF"));
    if (c.proper) {
      EXPECT_EQ(profile.iacs[20], 120);
      EXPECT_EQ(profile.spectrumDir, FileName("D:\\SPECTRA"));
      EXPECT_EQ(profile.tmatrixDir, FileName("E:\\TM"));
      EXPECT_EQ(s.row(23).substr(1, kImproperMessage.size()), std::string(kImproperMessage.size(), ' '));
    } else {
      EXPECT_EQ(options(), kDefaults);
      EXPECT_EQ(profile.spectrumDir, FileName("A:"));
      EXPECT_EQ(profile.tmatrixDir, FileName("C:\\QFV\\TM"));
      EXPECT_EQ(s.row(23).substr(0, kImproperMessage.size() + 1), " " + kImproperMessage);
      EXPECT_EQ(s.keysLeft(), 0u);
    }
  }
}

TEST(LoadProfile, NumbersAreTruncatedAndOptionFiveIsClamped) {
  struct Case {
    int option;
    const char* line;
    int32_t loaded;
  };
  const Case cases[] = {
      {6, "3.9", 3},         {6, "-2.5", -2},         {6, "  12.5 mm", 12},     {6, "-", 0},
      {6, "0.5E2", 50},      {6, "1E40", 1},          {20, "2147483647", 2147483647},
      {20, "-2147483648", INT32_MIN}, {20, "123456789", 123456789},  // exact, not rounded to a float
      {5, "7", 2},           {5, "3", 2},             {5, "2", 2},            {5, "0", 0},
      {5, "-4", -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + ": " + c.line);
    test::TempTree tree;
    std::vector<std::string> lines = goodLines();
    lines[static_cast<size_t>(c.option - 1)] = c.line;
    tree.writeFile("QFV.PIF", join(lines));
    test::Session s;
    loadProfile(FileName("QFV.PIF"));
    EXPECT_EQ(profile.iacs[c.option], c.loaded);
    EXPECT_EQ(profile.iacs[1], 101);
  }
}

TEST(LoadProfile, LongDirectoryLinesKeepTheirFirst64Characters) {
  test::TempTree tree;
  std::vector<std::string> lines = goodLines();
  std::string longDir = "C:\\" + std::string(200, 'D');
  lines[20] = longDir;
  tree.writeFile("QFV.PIF", join(lines));
  test::Session s;
  loadProfile(FileName("QFV.PIF"));
  EXPECT_EQ(profile.spectrumDir.str(), longDir.substr(0, 64));
}

TEST(LoadProfile, DerivesStateFromTheOptions) {
  struct Case {
    int32_t o3, o17, o18, o19;
    bool intensity, linear;
    const char* fitItem2;
    int32_t right, top, bottom;
  };
  const Case cases[] = {
      {0, 0, 0, 0, false, true, "F2: T-MX from FILE", 639, 18, 179},
      {1, 1, 1, 1, true, false, "F2: T-MX from KEYBOARD", 719, 24, 279},
      {2, 2, 2, 2, false, true, "F2: T-MX from FILE", 639, 36, 359},
      {0, 0, 0, 3, false, true, "F2: T-MX from FILE", 639, 18, 179},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.o19);
    test::TempTree tree;
    std::vector<std::string> lines = goodLines();
    lines[2] = std::to_string(c.o3);
    lines[16] = std::to_string(c.o17);
    lines[17] = std::to_string(c.o18);
    lines[18] = std::to_string(c.o19);
    tree.writeFile("QFV.PIF", join(lines));
    test::Session s;
    flags.folded = true;
    flags.linearScale = !c.linear;
    calibration.velocity[10] = 99.0f;
    plotState = PlotState{};
    loadProfile(FileName("QFV.PIF"));
    EXPECT_EQ(spectrum.intensityMode, c.intensity);
    EXPECT_EQ(flags.linearScale, c.linear);
    EXPECT_FALSE(flags.folded);
    EXPECT_EQ(menuTexts.items[kFitMenu][1].trimmed().substr(2), c.fitItem2);
    EXPECT_EQ(calibration.velocity[0], 1.0f);
    EXPECT_EQ(calibration.velocity[10], 11.0f);
    EXPECT_EQ(calibration.velocity[1023], 1024.0f);
    const PlotState& p = plotState;
    EXPECT_EQ((std::vector<int32_t>{p.showVelocityScale, p.showCountScale, p.drawFrame, p.frameLeft, p.frameRight,
                                    p.frameTop, p.frameBottom, p.autoScale, p.plotReserved}),
              (std::vector<int32_t>{1, 1, 1, 0, c.right, c.top, c.bottom, 1, 1}));
  }
}

TEST(LoadProfile, TheDefaultProfileGetsTheDerivedValuesToo) {
  test::TempTree tree;
  test::Session s("x");
  flags.folded = true;
  loadProfile(FileName("QFV.PIF"));
  EXPECT_FALSE(flags.folded);
  EXPECT_TRUE(flags.linearScale);
  EXPECT_EQ(plotState.frameBottom, 179);
  EXPECT_EQ(calibration.velocity[511], 512.0f);
}

TEST(LoadProfile, DemoWorkspaceProfileFindsItsOwnDirectories) {
  test::TempTree tree;  // clears any drive settings of the environment
  dosDrives().reset(std::string(QFV_SOURCE_DIR) + "/examples/demo");
  test::Session s;  // no key: the profile must be proper
  loadProfile(FileName("QFV.PIF"));
  EXPECT_EQ(profile.iacs[16], 0);
  EXPECT_TRUE(dosDrives().resolve(profile.spectrumDir.trimmed(), true).has_value());
  EXPECT_TRUE(dosDrives().resolve(profile.tmatrixDir.trimmed(), true).has_value());
}

}  // namespace
}  // namespace qfv
