/*
 * Writes small shell scripts into a temporary directory, starts them through runChildProgram or
 * runCommandShell, and checks what comes back. Exit codes tell which script ran or how it ended,
 * and a file written by the script shows the arguments it got. The fixture must install its
 * counting front end before a program is started and take it out again before the fixture dies,
 * because the installed pointer refers to a fixture member.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/child_process.h"
#include "dialogs/working_forms.h"
#include "platform/pc.h"
#include "tests/support/env_setting.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;

// Counts the hand-overs of the terminal.
class RecordingFrontEnd : public FrontEnd {
 public:
  void waitForKeys(std::deque<uint16_t>&) override {}
  void pollKeys(std::deque<uint16_t>&) override {}
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }
  int suspends = 0;
  int resumes = 0;
};

// The current directory belongs to the whole process, so a change must not leak into the next
// test. Scopes may nest: the inner one puts back the directory the outer one had set.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qfv_child_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    resetPc(&frontEnd_);
  }
  void TearDown() override {
    resetPc(nullptr);
    fs::remove_all(dir_);
  }
  fs::path script(const fs::path& path, const std::string& body, bool executable = true) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement. A script still open for writing
    // could be refused by the system when it is started.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // The mode is set on each call because rewriting an existing file keeps its old mode; the exit
    // status test reuses one path for executable and non-executable scripts.
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  RecordingFrontEnd frontEnd_;
};

TEST_F(ChildProcess, ExitStatusAndFailures) {
  struct Case {
    const char* what;
    std::string body;
    bool executable;
    int expected;
  };
  // The signalled script kills its own shell, so the sleep is reached only if the signal had no
  // effect.
  const Case cases[] = {
      {"exit 3", "exit 3", true, 3},
      {"exit 0", "exit 0", true, 0},
      {"exit 255", "exit 255", true, 255},
      {"killed by a signal", "kill -TERM $$; sleep 5", true, kChildKilled},
      {"not executable", "exit 0", false, kChildNotStarted},
  };
  int started = 0;
  for (const Case& c : cases) {
    fs::path p = script(dir_ / "prog", c.body, c.executable);
    EXPECT_EQ(runChildProgram(p.string(), {}, false), c.expected) << c.what;
    if (c.executable) ++started;
  }
  EXPECT_EQ(runChildProgram((dir_ / "missing").string(), {}, false), kChildNotStarted);
  EXPECT_EQ(runChildProgram("qfv-no-such-program-anywhere", {}, true), kChildNotStarted);
  // Only programs that start get the terminal, and each gives it back.
  EXPECT_EQ(frontEnd_.suspends, started);
  // Four of the five cases start. The script without execute permission and the two missing
  // programs must add nothing to either count, so both end at 4.
  EXPECT_EQ(frontEnd_.resumes, started);
}

TEST_F(ChildProcess, ArgumentsArePassedWithoutAShell) {
  fs::path out = dir_ / "args.txt";
  // The quoted "$@" keeps the argument borders and the brackets make them visible. A shell in
  // between would have split "a b", replaced $HOME and expanded the star.
  fs::path p = script(dir_ / "echoargs", "for a in \"$@\"; do echo \"[$a]\"; done > '" + out.string() + "'");
  EXPECT_EQ(runChildProgram(p.string(), {"a b", "$HOME", "*"}, false), 0);
  EXPECT_EQ(slurp(out), "[a b]\n[$HOME]\n[*]\n");
}

TEST_F(ChildProcess, CurrentDirectoryFirstThenPath) {
  script(dir_ / "here" / "TROQ", "exit 5");
  script(dir_ / "bin" / "TROQ", "exit 6");
  script(dir_ / "bin" / "onlyonpath", "exit 7");
  script(dir_ / "here" / "lower" / "troq", "exit 8");
  test::EnvSetting path("PATH", (dir_ / "bin").string());
  ScopedCwd cwd(dir_ / "here");
  EXPECT_EQ(runChildProgram("TROQ", {}, true), 5);
  // With false the current directory is not searched, so the script in bin answers with 6 although
  // here also holds a TROQ.
  EXPECT_EQ(runChildProgram("TROQ", {}, false), 6);
  EXPECT_EQ(runChildProgram("onlyonpath", {}, true), 7);
  {
    // A name is found whatever its case, as DOS finds it.
    ScopedCwd lower(dir_ / "here" / "lower");
    // PATH still offers an exact TROQ that would give 6; 8 shows that a match in the current
    // directory wins even when its case differs.
    EXPECT_EQ(runChildProgram("TROQ", {}, true), 8);
  }
}

TEST_F(ChildProcess, ShellFromComspecElseShellElseBinSh) {
  fs::path comspec = script(dir_ / "comspec", "exit 11");
  fs::path shell = script(dir_ / "shell", "exit 12");
  fs::path broken = script(dir_ / "broken", "exit 13", false);
  struct Case {
    std::optional<std::string> comspec, shell;
    std::string expected;
  };
  const Case cases[] = {
      {comspec.string(), shell.string(), comspec.string()},
      {std::nullopt, shell.string(), shell.string()},
      {"", shell.string(), shell.string()},
      {broken.string(), shell.string(), shell.string()},
      {std::nullopt, std::nullopt, "/bin/sh"},
  };
  for (const Case& c : cases) {
    test::EnvSetting a("COMSPEC", c.comspec ? c.comspec->c_str() : nullptr);
    test::EnvSetting b("SHELL", c.shell ? c.shell->c_str() : nullptr);
    EXPECT_EQ(commandShellPath(), c.expected);
  }
  test::EnvSetting a("COMSPEC", comspec.string());
  EXPECT_EQ(runCommandShell(), 11);
}

TEST_F(ChildProcess, InterruptsGoToTheChildNotToThisProgram) {
  // The parent survives a SIGINT sent while the child runs, and keeps its own handler after.
  struct sigaction mine {}, before {}, after {};
  // A handler that does nothing can be told from both the default and the ignored action when it
  // is read back below.
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  sigaction(SIGINT, &mine, &before);
  fs::path p = script(dir_ / "interrupt", "kill -INT $PPID; kill -QUIT $PPID; exit 4");
  // No handler is set here for SIGQUIT, so its default action would end the test program unless
  // runChildProgram shields the parent from it as well.
  EXPECT_EQ(runChildProgram(p.string(), {}, false), 4);
  sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, mine.sa_handler);
  // The child itself gets the default action back (an ignored SIGINT would be inherited).
  fs::path self = script(dir_ / "self", "kill -INT $$; exit 9");
  // Status 9 would mean that the script outlived its own SIGINT.
  EXPECT_EQ(runChildProgram(self.string(), {}, false), kChildKilled);
}

}  // namespace
}  // namespace qfv
