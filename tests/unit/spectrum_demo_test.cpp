// The committed demo spectra: reproducible from the generator, readable, and shaped as the
// walk-through of the demo needs them (folding point, line positions, base line).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "spectrum/spectrum_reader.h"
#include "dialogs/working_forms.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

const std::string kDemoDir = std::string(QFV_SOURCE_DIR) + "/examples/demo/";

// Binary mode keeps the CR LF bytes as they are, which the byte-for-byte comparison needs. A file
// that cannot be opened gives an empty string, and the profile test relies on that to notice a
// missing spectrum.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<float> committedCounts(const std::string& name, int32_t expectedCode) {
  Title title;
  ChannelCounts counts{};
  int32_t count = 0;
  // A function that returns a value cannot use ASSERT, so a failed decode is only recorded here;
  // the callers then check what came back.
  EXPECT_EQ(decodeSpectrumBytes(readFile(kDemoDir + "SPECTRA/" + name), title, counts, count), expectedCode) << name;
  return std::vector<float>(counts.begin(), counts.begin() + count);
}

// The channel (1-based) of the smallest count within +-10 channels of where a line belongs.
int lineMinimum(const std::vector<float>& counts, double velocity) {
  int expected = static_cast<int>(std::lround(demo::kCentreChannel + velocity / demo::kMmPerChannel));
  int best = expected;
  // The line must have 10 channels on either side of it, because the index is not checked. With
  // equal counts the channel already held stays.
  for (int j = expected - 10; j <= expected + 10; ++j)
    if (counts[size_t(j - 1)] < counts[size_t(best - 1)]) best = j;
  return best;
}

TEST(DemoSpectra, CommittedFilesAreTheGeneratorsOutput) {
  for (const demo::DemoFile& file : demo::demoFiles())
    EXPECT_TRUE(readFile(kDemoDir + "SPECTRA/" + file.name) == file.bytes) << file.name << " differs: run make_demo";
}

TEST(DemoSpectra, IronFoilFoldsAt512Point5AndShowsTheSextet) {
  std::vector<float> counts = committedCounts("FE-FOIL.ASC", kReadAscii);
  ASSERT_EQ(counts.size(), 1024u);
  EXPECT_EQ(committedCounts("FE-FOIL.UNF", kReadUnformatted), counts);

  // Least sum of squared differences between the halves over the candidate points.
  double bestSum = 1.0E30;
  double bestPoint = 0.0;
  for (int c = 506; c <= 516; ++c) {
    for (int half = 0; half < 2; ++half) {
      double sum = 0.0;
      for (int k = 0; k < 512; ++k) {
        // a + b is 2c + half, so each pair mirrors about c + half / 2. For c = 512 and half = 1
        // the pairs run from 512 with 513 to 1 with 1024.
        int a = c - k, b = c + half + k;
        // The spectrum closes on itself: for c = 506 the step k = 506 gives channel 0, which is
        // read as 1024.
        if (a < 1) a += 1024;
        if (b > 1024) b -= 1024;
        double d = double(counts[size_t(a - 1)]) - double(counts[size_t(b - 1)]);
        sum += d * d;
      }
      if (sum < bestSum) {
        bestSum = sum;
        bestPoint = c + 0.5 * half;
      }
    }
  }
  EXPECT_EQ(bestPoint, 512.5);

  std::vector<float> folded(512);
  // Channel j is added to channel 1025 - j, its mirror image about 512.5, so the two dips of a
  // line land on the same folded channel.
  for (int j = 1; j <= 512; ++j) folded[size_t(j - 1)] = counts[size_t(j - 1)] + counts[size_t(1024 - j)];
  for (const demo::Line& line : demo::kIronSextet) {
    double channel = demo::kCentreChannel + line.positionMmPerS / demo::kMmPerChannel;
    EXPECT_NEAR(lineMinimum(folded, line.positionMmPerS), channel, 1.0) << line.positionMmPerS;
  }
  double base = 0.0;
  for (int j = 1; j <= 20; ++j) base += counts[size_t(j - 1)] / 20.0;
  EXPECT_NEAR(base, 1.0E6, 2.0E3);
}

TEST(DemoSpectra, DoubletIsFoldedWithTwoLines) {
  std::vector<float> counts = committedCounts("DOUBLET.ASC", kReadAscii);
  ASSERT_EQ(counts.size(), 512u);
  for (const demo::Line& line : demo::kDoublet)
    EXPECT_NEAR(lineMinimum(counts, line.positionMmPerS), demo::kCentreChannel + line.positionMmPerS / demo::kMmPerChannel, 1.0);
}

TEST(DemoSpectra, DemoProfilePointsAtTheSpectra) {
  std::istringstream profileText(readFile(kDemoDir + "QFV.PIF"));
  std::string line;
  for (int n = 1; n <= 21; ++n) std::getline(profileText, line);
  // The file is read in binary, so a CR may end the line. A line of blanks becomes empty and fails
  // the prefix check instead of throwing in substr.
  line = line.substr(0, line.find_last_not_of(" \r") + 1);
  ASSERT_EQ(line.substr(0, 3), "C:\\");
  std::string dir = line.substr(3);
  for (const demo::DemoFile& file : demo::demoFiles())
    EXPECT_FALSE(readFile(kDemoDir + dir + "/" + file.name).empty()) << dir << "/" << file.name;
}

}  // namespace
}  // namespace qfv
