// A long site-model fit (two distributions of 1000 bins, some ten seconds of fitting) stopped
// by a signal: the run ends at once by that signal, with the program's message and no result.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/child_run.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kLongModel = R"([background]
base_line = 2.0e6

[a]
kind = "field_distribution"
min = 20.0
max = 40.0
bins = 1000
smoothing = 0.3
isomer_shift = 0.0
width = { value = 0.25, min = 0.1, max = 1.0 }

[b]
kind = "field_distribution"
min = 25.0
max = 45.0
bins = 1000
smoothing = 0.3
isomer_shift = 0.1
width = { value = 0.3, min = 0.1, max = 1.0 }
)";

class LongFitStopped : public ::testing::TestWithParam<int> {};

TEST_P(LongFitStopped, EndsByTheSignalAtOnceWithItsMessage) {
  const int sig = GetParam();
  test::Workspace ws;
  ws.writeProfile();
  ws.write("LONG.toml", kLongModel);
  fs::copy_file(QFV_SOURCE_DIR "/examples/demo/SPECTRA/FE-FOIL.ASC", ws.path("FE-FOIL.ASC"));
  const pid_t pid = test::startQfv(ws, {"fit", "--model", "LONG.toml", "--fold", "512.5", "--calibrate",
                                       "linear:0.03125,256.5", "--csv", "fit.csv", "FE-FOIL.ASC"});
  ASSERT_GT(pid, 0);
  // Well inside the fit: half a second of fitting done (reading and folding take milliseconds).
  const long ticks = sysconf(_SC_CLK_TCK);
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (test::cpuTicks(pid) < ticks / 2 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, sig), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << ws.read("run.err");
  EXPECT_EQ(WTERMSIG(status), sig);
  EXPECT_EQ(ws.read("run.out"), "") << "the fit ran to its end";
  EXPECT_NE(ws.read("run.err").find(std::string("qfv fit: stopped by SIG") + sigabbrev_np(sig)), std::string::npos)
      << ws.read("run.err");
  EXPECT_FALSE(ws.exists("fit.csv"));
  // The fit itself runs for seconds more; a stop between its steps only would take as long.
  EXPECT_LT(took.count(), 2000);
}

INSTANTIATE_TEST_SUITE_P(Signals, LongFitStopped, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string("SIG") + sigabbrev_np(info.param); });

}  // namespace
}  // namespace qfv
