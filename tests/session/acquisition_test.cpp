/*
 * Runs the whole program through runProgram, with a one-line shell script standing in for the
 * external TROQ program and a fixed list of keys for the user. The exit status of the script picks
 * the path: 1 ends at once, 2 ends with a farewell, 0 leads on to reading the exchange file. Each
 * test sets up the workspace, the profile and the environment before it creates the session and
 * runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "tests/support/env_setting.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// Puts a TROQ program in the workspace and the workspace first on PATH for one test.
class AcquisitionProgram {
 public:
  // The script is installed and the old PATH read while the argument is built, so both are done
  // before path_ changes the variable.
  AcquisitionProgram(const test::Workspace& ws, const std::string& body)
      : path_("PATH", (install(ws, body) + ":" + currentPath()).c_str()) {}

 private:
  static std::string install(const test::Workspace& ws, const std::string& body) {
    ws.write("bin/TROQ", "#!/bin/sh\n" + body + "\n");
    chmod(ws.path("bin/TROQ").c_str(), 0755);
    return ws.path("bin");
  }
  static std::string currentPath() {
    const char* old = std::getenv("PATH");
    return old ? old : "";
  }
  test::EnvSetting path_;
};

// False means that the program asked for another key after the scripted ones ran out; exit then
// keeps its earlier value.
bool run(ProgramExit& exit) {
  try {
    exit = runProgram();
    return true;
  } catch (const ScriptExhausted&) {
    return false;
  }
}

TEST(Acquisition, ResultOneEndsAtOnceWithoutGoodbye) {
  test::Workspace ws;
  ws.writeProfile({{10, 1}});
  AcquisitionProgram troq(ws, "exit 1");
  test::Session s;
  ProgramExit exit;
  ASSERT_TRUE(run(exit));
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.farewell, "");
}

TEST(Acquisition, ResultTwoWaitsForAKeyAndSaysGoodbye) {
  test::Workspace ws;
  ws.writeProfile({{10, 1}});
  AcquisitionProgram troq(ws, "exit 2");
  test::Session s("x");
  ProgramExit exit;
  ASSERT_TRUE(run(exit));
  EXPECT_NE(exit.farewell.find("Good-bye from  QF/VELKAN  3.0"), std::string::npos);
  EXPECT_EQ(s.keysLeft(), 0u);
}

TEST(Acquisition, MissingExchangeFileIsACommunicationError) {
  test::Workspace ws;
  ws.writeProfile({{10, 1}});
  AcquisitionProgram troq(ws, "exit 0");
  test::Session s;
  ProgramExit exit;
  EXPECT_FALSE(run(exit));
  EXPECT_EQ(s.at(6, 5, 26), " TROQ communication error ");
  EXPECT_EQ(s.at(6, 24, 25), " Hit any key to continue ");
  s.type("x");
  EXPECT_FALSE(run(exit));
}

TEST(Acquisition, AfterTheErrorKeyTheMainMenuOpens) {
  test::Workspace ws;
  ws.writeProfile({{10, 1}});
  AcquisitionProgram troq(ws, "exit 0");
  test::Session s("x");
  ProgramExit exit;
  EXPECT_FALSE(run(exit));
  EXPECT_TRUE(s.shows(" MAIN MENU")) << s.screen();
}

TEST(Acquisition, ProgramThatCannotStartContinuesWithoutExchange) {
  test::Workspace ws;
  ws.writeProfile({{10, 1}});
  // PATH is replaced here, not extended, so no TROQ can be found further along it.
  test::EnvSetting path("PATH", ws.path("nothing-here"));
  test::Session s;
  ProgramExit exit;
  // The session holds no keys, so reaching the menu shows that no message waited for one first.
  bool ended = run(exit);
  EXPECT_FALSE(ended);
  EXPECT_TRUE(s.shows(" MAIN MENU")) << s.screen();
}

TEST(DosShell, ReturnsToTheMainMenu) {
  test::Workspace ws;
  ws.writeProfile();
  // /bin/true exits immediately, which hands control straight back from the shell.
  test::EnvSetting comspec("COMSPEC", "/bin/true");
  test::Session s("<F6>");
  ProgramExit exit;
  bool ended = run(exit);
  EXPECT_FALSE(ended);
  EXPECT_TRUE(s.shows(" MAIN MENU")) << s.screen();
  EXPECT_EQ(s.attrAt(26, 7), 0x38);
}

}  // namespace
}  // namespace qfv
