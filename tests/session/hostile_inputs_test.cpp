// Files that are not what a command expects, given to qfv fit and qfv calibrate: each is
// refused with the program's message and status 2, within a memory limit, without blocking.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/bounded_run.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

struct HostileCase {
  const char* name;
  std::string args;
  std::string message;
};

constexpr long kPeakKb = 300 * 1024;

std::string repeated(const std::string& part, int n, const std::string& between) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? between : "") + part;
  return s;
}

class HostileInputs : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputs, RefusedWithItsMessageInBoundedMemory) {
  const HostileCase& c = GetParam();
  test::Workspace ws;
  ws.writeProfile();
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
  for (const char* demo : {"TM/FESEXT.TM", "MODELS/FESEXT.toml"})
    std::filesystem::copy_file(std::string(QFV_SOURCE_DIR "/examples/demo/") + demo,
                               ws.path(std::filesystem::path(demo).filename().string()));
  ws.write("S.ASC", "title\n1\n2\n3\n");
  ws.write("deep.toml", "[background]\nbase_line = 1e6\n\n[" + repeated("a", 30000, ".") + "]\nx = 1\n");
  // A sparse file of 3 GB: holes cost the disk nothing, a reader that takes it whole 3 GB.
  const int fd = ::open(ws.path("huge").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
  ::close(fd);
  ASSERT_EQ(::mkfifo(ws.path("fifo").c_str(), 0644), 0);
  const test::BoundedRun r = test::runQfvBounded(ws, c.args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_LT(r.peakKb, kPeakKb);
}

const std::string kFit = "fit --tmatrix FESEXT.TM --start start.txt ";

INSTANTIATE_TEST_SUITE_P(
    Table, HostileInputs,
    ::testing::Values(
        HostileCase{"ModelDeepHeader", "fit --model deep.toml S.ASC", "deep.toml:4: nested more than 32 levels deep"},
        HostileCase{"ModelZero", "fit --model /dev/zero S.ASC", "/dev/zero: cannot be read (not a plain file)"},
        HostileCase{"ModelRandom", "fit --model /dev/urandom S.ASC", "/dev/urandom: cannot be read (not a plain file)"},
        HostileCase{"ModelFifo", "fit --model fifo S.ASC", "fifo: cannot be read (not a plain file)"},
        HostileCase{"ModelHuge", "fit --model huge S.ASC", "huge: too large for a model file (more than 1048576 bytes)"},
        HostileCase{"ModelDirectory", "fit --model . S.ASC", ".: cannot be read (a directory)"},
        HostileCase{"CalibrationHuge", "fit --model FESEXT.toml --calibrate foil:huge S.ASC",
                    "foil:huge: too large for a calibration file"},
        HostileCase{"CalibrationFifo", "fit --model FESEXT.toml --calibrate foil:fifo S.ASC",
                    "foil:fifo: cannot be read (not a plain file)"},
        HostileCase{"StartHuge", "fit --tmatrix FESEXT.TM --start huge S.ASC", "huge: too large for a start-value file"},
        HostileCase{"StartFifo", "fit --tmatrix FESEXT.TM --start fifo S.ASC", "fifo: cannot be read (not a plain file)"},
        HostileCase{"TmatrixHuge", "fit --tmatrix huge --start start.txt S.ASC", "huge: too large for a T-matrix"},
        HostileCase{"TmatrixZero", "fit --tmatrix /dev/zero --start start.txt S.ASC", "/dev/zero: cannot be read"},
        HostileCase{"ProfileHuge", kFit + "--profile huge S.ASC", "--profile huge: too large for a profile"},
        HostileCase{"ProfileFifo", kFit + "--profile fifo S.ASC", "--profile fifo: cannot be read (not a plain file)"},
        HostileCase{"FoilHuge", "calibrate huge", "huge: too large for a foil spectrum (more than 4194304 bytes)"},
        HostileCase{"FoilZero", "calibrate /dev/zero", "/dev/zero: cannot be read (not a plain file)"},
        HostileCase{"FoilFifo", "calibrate fifo", "fifo: cannot be read (not a plain file)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qfv
