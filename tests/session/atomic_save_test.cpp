// Saves on a real file system, attacked as another program or user sharing the folder would.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "program/status_file.h"
#include "dialogs/status_dialog.h"
#include "io/unit.h"
#include "platform/terminal/terminal_restore.h"
#include "spectrum/spectrum_reader.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string content(char fill, size_t bytes) { return std::string(bytes, fill) + "END\r\n"; }

std::string leftovers(const std::string& dir) {
  std::string found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find("qfvtmp") != std::string::npos) found += e.path().filename().string() + " ";
  return found;
}

// Runs body in a child process; its exit status (0 good), or 200 when it hangs past 5 s.
int inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(5);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// One temporary file shared by all saves let two saves mix their contents.
TEST(AtomicSave, TwoProcessesSavingWhileAThirdReadsLeaveOnlyWholeFiles) {
  test::Workspace ws;
  const std::string path = ws.path("COMMON.DAT");
  const std::string a = content('a', 62636), b = content('b', 5194);
  ASSERT_TRUE(io::replaceFileAtomically(path, a));
  const auto until = Clock::now() + std::chrono::milliseconds(1500);
  auto saver = [&](const std::string& data) {
    pid_t pid = fork();
    if (pid == 0) {
      int failed = 0;
      while (Clock::now() < until) failed += io::replaceFileAtomically(path, data) ? 0 : 1;
      _exit(failed == 0 ? 0 : 1);
    }
    return pid;
  };
  const pid_t pa = saver(a), pb = saver(b);
  int reads = 0, torn = 0, seenA = 0, seenB = 0;
  while (Clock::now() < until) {
    const std::string now = ws.read("COMMON.DAT");
    ++reads;
    if (now == a) ++seenA;
    else if (now == b) ++seenB;
    else ++torn;
  }
  int sa = 0, sb = 0;
  waitpid(pa, &sa, 0);
  waitpid(pb, &sb, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_GT(seenA, 0);
  EXPECT_GT(seenB, 0);
  EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
  EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
  EXPECT_EQ(leftovers(ws.dir()), "");
}

// A link or a pipe planted where the save puts its temporary file: the link is not
// followed, the pipe does not hold the save, and neither is removed.
TEST(AtomicSave, PlantedLinksAndPipesAreNeitherFollowedNorWaitedOn) {
  test::Workspace ws;
  ws.write("VICTIM", "victim");
  ws.write("COMMON.DAT", "old");
  const char* planted[] = {".COMMON.DAT.qfvtmp", ".COMMON.DAT.qfvtmp.000000", ".COMMON.DAT.qfvtmp.AAAAAA"};
  for (const char* name : planted) {
    SCOPED_TRACE(name);
    for (bool pipe : {false, true}) {
      fs::remove(ws.path(name));
      if (pipe) ASSERT_EQ(mkfifo(ws.path(name).c_str(), 0600), 0);
      else fs::create_symlink("VICTIM", ws.path(name));
      EXPECT_EQ(inChild([&] { return io::replaceFileAtomically(ws.path("COMMON.DAT"), "new") ? 0 : 1; }), 0);
      EXPECT_EQ(ws.read("COMMON.DAT"), "new");
      EXPECT_EQ(ws.read("VICTIM"), "victim");
      EXPECT_FALSE(fs::is_symlink(ws.path("COMMON.DAT")));
      EXPECT_EQ(pipe ? fs::is_fifo(ws.path(name)) : fs::is_symlink(ws.path(name)), true);
      ws.write("COMMON.DAT", "old");
    }
  }
  // The target itself a pipe: refused at once, not waited on.
  fs::remove(ws.path("COMMON.DAT"));
  ASSERT_EQ(mkfifo(ws.path("COMMON.DAT").c_str(), 0600), 0);
  EXPECT_EQ(inChild([&] { return io::replaceFileAtomically(ws.path("COMMON.DAT"), "new") ? 0 : 1; }), 1);
  EXPECT_TRUE(fs::is_fifo(ws.path("COMMON.DAT")));
}

TEST(AtomicSave, KeepsTheModeAndSavesThroughLinksToTheFileTheyName) {
  test::Workspace ws;
  for (fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
    ws.write("SP.ASC", "old");
    fs::permissions(ws.path("SP.ASC"), mode);
    ASSERT_TRUE(io::replaceFileAtomically(ws.path("SP.ASC"), "new"));
    EXPECT_EQ(fs::status(ws.path("SP.ASC")).permissions(), mode);
    EXPECT_EQ(ws.read("SP.ASC"), "new");
  }
  // A link to a link to a file in another folder: both links stay, the file gets the data.
  ws.write("REAL/SP.UNF", "old");
  fs::create_symlink("REAL/SP.UNF", ws.path("HOP"));
  fs::create_symlink(ws.path("HOP"), ws.path("SP.UNF"));
  ASSERT_TRUE(io::replaceFileAtomically(ws.path("SP.UNF"), "new"));
  EXPECT_TRUE(fs::is_symlink(ws.path("SP.UNF")));
  EXPECT_TRUE(fs::is_symlink(ws.path("HOP")));
  EXPECT_EQ(ws.read("REAL/SP.UNF"), "new");
  EXPECT_EQ(leftovers(ws.dir()) + leftovers(ws.path("REAL")), "");
  // A link that names nothing yet: the file it names is made; a loop of links saves nothing.
  fs::create_symlink("REAL/NEW.ASC", ws.path("NEW.ASC"));
  ASSERT_TRUE(io::replaceFileAtomically(ws.path("NEW.ASC"), "made"));
  EXPECT_EQ(ws.read("REAL/NEW.ASC"), "made");
  fs::create_symlink("LOOP2", ws.path("LOOP1"));
  fs::create_symlink("LOOP1", ws.path("LOOP2"));
  EXPECT_FALSE(io::replaceFileAtomically(ws.path("LOOP1"), "x"));
  EXPECT_EQ(leftovers(ws.dir()), "");
}

TEST(AtomicSave, ReadOnlyFileIsRefusedWithTheOpenFailureMessage) {
  test::Workspace ws;
  ws.write("SP.UNF", "read only");
  fs::permissions(ws.path("SP.UNF"), fs::perms(0444));
  EXPECT_FALSE(io::replaceFileAtomically(ws.path("SP.UNF"), "new"));
  // Through the save dialog: the overwrite question, then the message it has for an open.
  test::Session s("Yy ");
  spectrum.channelCount = 5;
  spectrum.counts.fill(1.0f);
  spectrum.title = "SESSION";
  spectrum.fileName = "SP.UNF";
  flags.hasSpectrum = true;
  profile.option(4) = 0;
  bool failed = false;
  saveSpectrumDialog(0, failed);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(s.shows("FILE EXIST: Y to overwrite:y")) << s.screen();
  EXPECT_TRUE(s.shows("Failed to open file")) << s.screen();
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_EQ(ws.read("SP.UNF"), "read only");
  EXPECT_EQ(fs::status(ws.path("SP.UNF")).permissions(), fs::perms(0444));
}

// A fatal signal half way through a save: the program's own handler removes the temporary
// file and the file it was to replace stays whole.
TEST(AtomicSave, FatalSignalDuringASaveLeavesNoTemporaryFile) {
  test::Workspace ws;
  ws.write("COMMON.DAT", "before");
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, ws.dir().c_str(), IN_CREATE), 0);
  pid_t pid = fork();
  if (pid == 0) {
    term::armTerminalRestore("");
    const std::string big(size_t{8} << 20, 'x');
    for (;;) io::replaceFileAtomically(ws.path("COMMON.DAT"), big);
  }
  // Stop the saver as a temporary file appears; when it is still there, the save is under way.
  bool caught = false;
  alignas(inotify_event) char buffer[4096];
  for (int tries = 0; tries < 200 && !caught; ++tries) {
    ssize_t n = read(watch, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    kill(pid, SIGSTOP);
    waitpid(pid, nullptr, WUNTRACED);
    for (char* p = buffer; p < buffer + n && !caught;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len > 0 && std::string(e->name).find("qfvtmp") != std::string::npos && ws.exists(e->name))
        caught = true;
      p += sizeof(inotify_event) + e->len;
    }
    if (!caught) kill(pid, SIGCONT);
  }
  close(watch);
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(caught) << "no save was stopped half way";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(leftovers(ws.dir()), "");
  const std::string now = ws.read("COMMON.DAT");
  EXPECT_TRUE(now == "before" || now == std::string(size_t{8} << 20, 'x')) << now.size();
}

// A 4 GB status file used to be read whole before its eight records were looked at.
TEST(LargeFileRead, StatusFileIsReadNoFurtherThanItsRecords) {
  test::Workspace ws;
  test::Session s(" ");
  spectrum.title = "KEPT";
  ASSERT_TRUE(saveStatusFile());
  fs::resize_file(ws.path("COMMON.DAT"), uintmax_t{4} << 30);  // sparse: no disk
  spectrum.title = "CHANGED";
  const auto start = Clock::now();
  restoreStatus();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(spectrum.title.trimmed(), "KEPT");
  EXPECT_FALSE(s.shows("INPUT ERROR"));
}

}  // namespace
}  // namespace qfv
