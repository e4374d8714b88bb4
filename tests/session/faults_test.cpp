// Saves to a disk that is full or read-only, and files that vanish after they were picked:
// each gets a clear message, and the previous file and the working state stay as they were.
//
// The disk is a small tmpfs mounted in a mount namespace of a child process, so a full disk
// and a read-only one are real (write permissions alone do not stop root).
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "program/status_file.h"
#include "io/record_file.h"
#include "platform/dos_drives.h"
#include "platform/pc.h"
#include "platform/script/script_front_end.h"
#include "spectrum/spectrum_reader.h"
#include "tests/support/demo_run.h"
#include "tests/support/report_fixture.h"
#include "tests/support/serial_analyser.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;

// Scripted keys that run an action when the program waits for the key at a given position,
// and keep every screen the program waited on.
class ActionFrontEnd : public ScriptFrontEnd {
 public:
  explicit ActionFrontEnd(const std::string& keys) : ScriptFrontEnd(parseKeyScript(keys)) {}
  void at(int keyIndex, std::function<void()> action) { actions_[keyIndex] = std::move(action); }
  void waitForKeys(std::deque<uint16_t>& queue) override {
    auto it = actions_.find(waits());
    if (it != actions_.end()) {
      auto action = std::move(it->second);
      actions_.erase(it);
      action();
    }
    screens_ += pc().screen.text();
    ScriptFrontEnd::waitForKeys(queue);
  }
  bool everShowed(const std::string& text) const { return (screens_ + pc().screen.text()).find(text) != std::string::npos; }

 private:
  std::map<int, std::function<void()>> actions_;
  std::string screens_;
};

std::map<std::string, std::string> filesUnder(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), dir).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

enum class Disk { kFull, kReadOnly };

struct SaveCase {
  const char* name;
  const char* keys;     // typed on the FIT menu after the demo fit
  const char* message;  // what the failure shows at the start of a row
  int option16 = 0;
  bool exitDialog = false;  // E in the exit dialog: the run must go on
};

const SaveCase kSaves[] = {
    {"StatusFromTransferMenu", "<ESC><ESC><F1><F5> ", "\nFailed to write COMMON.DAT"},
    {"StatusFromExitDialog", "<ESC><ESC><ESC>E ", "\nFailed to write COMMON.DAT", 0, true},
    {"Spectrum", "<ESC><ESC><F1><F3>Yy ", "\nFailed to write file"},
    {"FittedCurve", "<ESC><ESC><F1><F4>Yy ", "\nFailed to write file"},
    {"ReportFile", "<F6>", "\nFailed to write file", -8},
    {"Tmatrix", "<F9>YFESEXT.TM\ny ", "\nFailed to write file"},
    {"Profile", "<ESC><ESC><F5>S ", "\nFailed to open QFV.PIF"},
};

// The child's side: the demo fit on a small tmpfs, then the disk made full or read-only,
// then the save. Returns the faults found, one a line ("" when none).
std::string saveOnBrokenDisk(const std::string& disk, Disk kind, const SaveCase& c) {
  std::string faults;
  auto fault = [&faults](const std::string& what) { faults += what + "\n"; };
  fs::copy(std::string(QFV_SOURCE_DIR) + "/examples/demo", disk, fs::copy_options::recursive);
  // Earlier versions of every file a save could write, so "unchanged" means something.
  for (const char* old : {"COMMON.DAT", "SPECTRA/FE-FOIL.FIT", "SPECTRA/FE-FOIL.REP"})
    std::ofstream(disk + "/" + old, std::ios::binary) << "previous " << old << "\r\n";
  dosDrives().reset(disk);
  resetBufArray();
  fitEndPause = std::chrono::milliseconds(0);

  ActionFrontEnd fe(std::string(test::kDemoFitKeys) + c.keys + "<ESC>");
  std::map<std::string, std::string> before;
  std::vector<io::Record> state;
  float amplitude = 0.0f;
  const int afterFit = static_cast<int>(parseKeyScript(test::kDemoFitKeys).size());
  fe.at(afterFit, [&] {
    profile.option(16) = c.option16;
    before = filesUnder(disk);
    state = statusRecords();
    amplitude = calibration.calAmplitude;
    if (kind == Disk::kFull) {
      std::ofstream filler(disk + "/FILLER", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    } else if (mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      fault("cannot make the disk read-only");
    }
  });
  resetPc(&fe);
  bool ended = false;
  try {
    runProgram();
    ended = true;
  } catch (const ScriptExhausted&) {
  }
  if (state.empty()) return "the demo fit did not reach the FIT menu\n" + pc().screen.text();
  if (!fe.everShowed(c.message)) fault("no message '" + std::string(c.message) + "'; screen:\n" + pc().screen.text());
  if (ended) fault("the program ended although its status was not saved");
  if (c.exitDialog && !fe.everShowed(" Q: QUIT    E: END, status saved   ESC: cancel:")) fault("no exit dialog");
  std::map<std::string, std::string> after = filesUnder(disk);
  after.erase("FILLER");
  for (const auto& [name, bytes] : after) {
    if (name.find("qfvtmp") != std::string::npos) fault("temporary file left: " + name);
    else if (!before.count(name)) fault("new file: " + name);
    else if (before[name] != bytes) fault("changed file: " + name);
  }
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) fault("lost file: " + name);
  // Any report sets the drive amplitude of a linear scale; the rest must be as before.
  calibration.calAmplitude = amplitude;
  const std::vector<io::Record> now = statusRecords();
  for (size_t r = 0; r < now.size(); ++r)
    if (now[r] != state[r]) fault("the working state changed in status record " + std::to_string(r + 1));
  resetPc(nullptr);
  return faults;
}

// Runs the case in a child with its own mount namespace and a 512 KiB tmpfs; "SKIP ..." when
// this machine does not allow it.
std::string inChildWithTmpfs(Disk kind, const SaveCase& c) {
  test::Workspace ws;
  const std::string disk = ws.path("DISK");
  fs::create_directories(disk);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "SKIP no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "SKIP no fork";
  if (pid == 0) {
    close(pipeFds[0]);
    std::string out;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") != 0) {
      out = "SKIP no mount namespace with a tmpfs here";
    } else {
      try {
        out = saveOnBrokenDisk(disk, kind, c);
      } catch (const std::exception& e) {
        out = std::string("exception: ") + e.what();
      }
    }
    ssize_t ignored = write(pipeFds[1], out.data(), out.size());
    (void)ignored;
    _exit(0);
  }
  close(pipeFds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "the child died (status " + std::to_string(status) + ")";
  return out;
}

class BrokenDiskSave : public ::testing::TestWithParam<std::tuple<Disk, SaveCase>> {};

TEST_P(BrokenDiskSave, ReportsItAndKeepsTheFilesAndTheState) {
  const auto& [kind, c] = GetParam();
  const std::string faults = inChildWithTmpfs(kind, c);
  if (faults.rfind("SKIP", 0) == 0) GTEST_SKIP() << faults;
  EXPECT_EQ(faults, "");
}

INSTANTIATE_TEST_SUITE_P(
    Saves, BrokenDiskSave, ::testing::Combine(::testing::Values(Disk::kFull, Disk::kReadOnly), ::testing::ValuesIn(kSaves)),
    [](const ::testing::TestParamInfo<std::tuple<Disk, SaveCase>>& info) {
      return std::string(std::get<0>(info.param) == Disk::kFull ? "FullDisk" : "ReadOnlyDisk") + "_" +
             std::get<1>(info.param).name;
    });

// A file that the picker offered is gone when the program reads it.
struct VanishCase {
  const char* name;
  const char* keys;     // from the FIT menu after the demo fit; the file goes before the last key
  const char* file;     // under the workspace
  const char* message;
};

const VanishCase kVanished[] = {
    {"Spectrum", "<ESC><ESC><F1><F1>FE-FOIL.UNF\n", "SPECTRA/FE-FOIL.UNF", "\nFILE NOT FOUND ERROR NO:[-1]"},
    {"Tmatrix", "<F2>DOUBLET.TM\n", "TM/DOUBLET.TM", "\nFile not found error"},
    {"StrippedSpectrum", "<ESC><F7>\n\nDOUBLET.ASC\n", "SPECTRA/DOUBLET.ASC", "\nFILE NOT FOUND ERROR NO:[-1]"},
};

class VanishedFile : public ::testing::TestWithParam<VanishCase> {};

TEST_P(VanishedFile, IsReportedAndTheStateStays) {
  const VanishCase& c = GetParam();
  test::DemoWorkspace ws;
  ActionFrontEnd fe(std::string(test::kDemoFitKeys) + c.keys + " <ESC>");
  const int lastKey = static_cast<int>(parseKeyScript(std::string(test::kDemoFitKeys) + c.keys).size()) - 1;
  std::vector<io::Record> state;
  fe.at(lastKey, [&] {
    state = statusRecords();
    fs::remove(ws.path(c.file));
  });
  resetPc(&fe);
  EXPECT_THROW(runProgram(), ScriptExhausted);
  ASSERT_FALSE(state.empty()) << pc().screen.text();
  EXPECT_TRUE(fe.everShowed(c.message)) << pc().screen.text();
  EXPECT_TRUE(statusRecords() == state) << "the working state changed";
  EXPECT_TRUE(flags.hasSpectrum && flags.hasTmatrix && flags.hasParameters);
  resetPc(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pickers, VanishedFile, ::testing::ValuesIn(kVanished),
                         [](const ::testing::TestParamInfo<VanishCase>& info) { return std::string(info.param.name); });

// The analyser's side of the serial line goes away during an ND transfer: the program
// notices at once (not after the 30-count time-outs of a silent line), says so, and keeps
// either the channels that arrived or, when none did, the spectrum it had.
struct VanishingLine {
  const char* name;
  int channelsSent;
};

class VanishingSerialDevice : public ::testing::TestWithParam<VanishingLine> {};

TEST_P(VanishingSerialDevice, IsNoticedAtOnceAndTheSpectrumStaysSound) {
  const VanishingLine& c = GetParam();
  test::DemoWorkspace ws;
  int master = -1;
  int slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  ASSERT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
  test::EnvSetting device("QFV_COM1", ttyname(slave));
  test::EnvSetting scale("QFV_SERIAL_TIMEOUT_SCALE", nullptr);  // real one-second counts

  std::vector<float> counts(static_cast<size_t>(c.channelsSent), 5000.0f);
  const std::string lines = test::ndLines(counts.data(), c.channelsSent);
  const std::string load = "<F1><F1>FE-FOIL.ASC\n";
  const std::string transfer = "<F1><F2>NEWSAMP\nFROM THE LINE\n512\n\n";
  ActionFrontEnd fe(load + transfer + "N <ESC><ESC>");
  std::thread analyser;
  fe.at(static_cast<int>(parseKeyScript(load + transfer).size()) - 1, [&] {
    analyser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (!lines.empty()) {
        ssize_t ignored = write(master, lines.data(), lines.size());
        (void)ignored;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      close(slave);
      close(master);
    });
  });
  std::array<float, kMaxChannels> loaded{};
  fe.at(static_cast<int>(parseKeyScript(load).size()), [&] { loaded = spectrum.counts; });
  resetPc(&fe);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(runProgram(), ScriptExhausted);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (analyser.joinable()) analyser.join();
  resetPc(nullptr);

  EXPECT_LT(seconds, 10.0) << "the vanished line was waited for as a silent one";
  EXPECT_TRUE(fe.everShowed("Timeout...   Y(es) to start from chnl 1:"));
  ASSERT_TRUE(flags.hasSpectrum);
  EXPECT_LE(1, spectrum.fitFirst);
  EXPECT_LE(spectrum.fitFirst, spectrum.fitLast);
  EXPECT_LE(spectrum.fitLast, spectrum.channelCount);
  if (c.channelsSent > 0) {
    // What arrived before the line went is kept, and written.
    EXPECT_EQ(spectrum.channelCount, c.channelsSent);
    EXPECT_EQ(spectrum.fileName.trimmed(), "NEWSAMP.ASC");
    EXPECT_EQ(probeSpectrumFormat(FileName("C:\\SPECTRA\\NEWSAMP.ASC")), kReadAscii);
  } else {
    EXPECT_EQ(spectrum.channelCount, 1024) << "the loaded spectrum was not kept";
    EXPECT_TRUE(spectrum.counts == loaded);
    EXPECT_FALSE(ws.exists("SPECTRA/NEWSAMP.ASC"));
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, VanishingSerialDevice,
                         ::testing::Values(VanishingLine{"BeforeAnyChannel", 0}, VanishingLine{"After96Channels", 96}),
                         [](const ::testing::TestParamInfo<VanishingLine>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qfv
