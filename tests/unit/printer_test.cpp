/*
 * Checks how the QFV_LPT1 and QFV_LPT2 settings steer printer output, from the choice of a
 * destination to the bytes that arrive there. A setting that starts with a bar names a shell
 * command, which gets the data on its input; other text is a path, and with no setting the output
 * goes to a file in the workspace. The sends run real commands, so the later tests depend on exit
 * status, pipe capacity and the clock. Printer numbers count from 0: 0 goes with LPT1 and 1 with
 * LPT2.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "dos/dos_devices.h"
#include "platform/printer.h"
#include "tests/support/env_setting.h"
#include "tests/support/report_fixture.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

using Kind = PrinterDestination::Kind;

// An empty setting counts as no setting, while a bar with no command after it means no printer at
// all. Blanks around the command are dropped, so "| lp -d office " gives "lp -d office".
TEST(PrinterDestination, SettingsAndTheDefaultFile) {
  test::Workspace ws;
  struct Case {
    const char* setting;  // nullptr: not set
    Kind kind;
    std::string target;
  } cases[] = {
      {nullptr, Kind::kFile, ws.path("LPT1.PRN")},
      {"", Kind::kFile, ws.path("LPT1.PRN")},
      {"/dev/usb/lp0", Kind::kFile, "/dev/usb/lp0"},
      {"| lp -d office ", Kind::kSpooler, "lp -d office"},
      {"|", Kind::kNone, ""},
  };
  for (const Case& c : cases) {
    test::EnvSetting lpt("QFV_LPT1", c.setting);
    const PrinterDestination d = printerDestination(0);
    EXPECT_EQ(d.kind, c.kind) << (c.setting ? c.setting : "(unset)");
    EXPECT_EQ(d.target, c.target) << (c.setting ? c.setting : "(unset)");
  }
  test::EnvSetting lpt2("QFV_LPT2", nullptr);
  EXPECT_EQ(printerDestination(1).target, ws.path("LPT2.PRN"));
  EXPECT_EQ(printerDestination(2).kind, Kind::kNone);
  EXPECT_EQ(printerDestination(-1).kind, Kind::kNone);
}

TEST(PrinterDestination, ReadyWhenTheDestinationCanBeWritten) {
  test::Workspace ws;
  // Written so that the directory "sub" exists; its path then names something that cannot be
  // opened as a printer file.
  ws.write("sub/keep", "");
  struct Case {
    std::string setting;
    bool ready;
  } cases[] = {
      {ws.path("new.prn"), true},
      {ws.path("sub"), false},  // a directory
      {ws.path("missing/new.prn"), false},
      {"|cat > /dev/null", true},
      {"|LANG=C cat", true},
      {"|qfv-no-such-spooler -x", false},
      {"|", false},
  };
  for (const Case& c : cases) {
    test::EnvSetting lpt("QFV_LPT2", c.setting);
    EXPECT_EQ(printerReady(1), c.ready) << c.setting;
    // Starts at a value that is neither answer, so a printerStatus that left the flag alone would
    // fail here. Ready is 0 and not ready is 1.
    int32_t flag = -1;
    printerStatus(1, flag);
    EXPECT_EQ(flag, c.ready ? 0 : 1) << c.setting;
    EXPECT_EQ(openPrinter(1) != nullptr, c.ready) << c.setting;
  }
  EXPECT_FALSE(ws.exists("new.prn"));  // asking does not create the file
}

TEST(Printer, FileDestinationIsAStreamThatIsAppendedTo) {
  test::Workspace ws;
  test::EnvSetting lpt("QFV_LPT1", ws.path("out.prn"));
  EXPECT_TRUE(sendToPrinter(0, "first\r\n"));
  EXPECT_TRUE(sendToPrinter(0, "second\r\n"));
  EXPECT_EQ(ws.read("out.prn"), "first\r\nsecond\r\n");
}

TEST(Printer, UnitKeepsFirstCharactersAndSendsAtClose) {
  test::Workspace ws;
  test::EnvSetting lpt("QFV_LPT1", ws.path("out.prn"));
  std::unique_ptr<io::Unit> unit = openPrinter(0);
  ASSERT_TRUE(unit);
  // The second argument tells whether the line ends here: after false the next record continues
  // the same line, so the first two calls give one line closed by CR LF. The leading blank is data
  // and is kept.
  unit->writeRecord(" STATUS:", false);
  unit->writeRecord(" open", true);
  unit->writeRecord("1", true);
  EXPECT_FALSE(ws.exists("out.prn"));
  EXPECT_TRUE(unit->close());
  EXPECT_EQ(ws.read("out.prn"), " STATUS: open\r\n1\r\n");
}

TEST(Printer, SpoolerGetsTheWholeDataOnItsInput) {
  test::Workspace ws;
  // What the command prints itself must not disturb the send. The redirection truncates the file,
  // so each send leaves just its own data in it.
  test::EnvSetting lpt("QFV_LPT2", "|cat > '" + ws.path("spooled") + "'; echo noise");
  const std::string big(200000, 'x');  // more than a pipe holds
  EXPECT_TRUE(sendToPrinter(1, big));
  EXPECT_EQ(ws.read("spooled"), big);
  // The length is given because the literal holds a NUL, where a plain conversion would stop. The
  // CR, LF and NUL bytes must all arrive unchanged.
  ws.write("screen.png", std::string("\x89PNG\r\n\x1a\n\0data", 13));
  EXPECT_TRUE(sendFileToPrinter(1, ws.path("screen.png")));
  EXPECT_EQ(ws.read("spooled"), ws.read("screen.png"));
  EXPECT_FALSE(sendFileToPrinter(1, ws.path("none.png")));
}

TEST(Printer, SpoolerThatFailsOrIgnoresItsInput) {
  struct Case {
    const char* setting;
    bool ok;
  } cases[] = {{"|false", false}, {"|true", true}, {"|exit 3", false}};
  // "true" exits without reading, so the pipe breaks before all of this has gone in. Success
  // follows the command's exit status, not the amount it read, and the broken pipe must not end
  // the test process.
  const std::string big(200000, 'x');
  for (const Case& c : cases) {
    test::EnvSetting lpt("QFV_LPT1", c.setting);
    // "exit" is no program of its own: that spooler is not ready at all.
    EXPECT_EQ(sendToPrinter(0, big), c.ok) << c.setting;
  }
}

TEST(Printer, SpoolerTimeLimitSetting) {
  struct Case {
    const char* setting;  // nullptr: not set
    double seconds;
  } cases[] = {
      {nullptr, kDefaultSpoolerTimeoutSeconds}, {"2.5", 2.5}, {" 30 ", 30.0}, {"0", kDefaultSpoolerTimeoutSeconds},
      {"-1", kDefaultSpoolerTimeoutSeconds},     {"soon", kDefaultSpoolerTimeoutSeconds},
      {"5s", kDefaultSpoolerTimeoutSeconds},     {"1e9", kDefaultSpoolerTimeoutSeconds},
      {"nan", kDefaultSpoolerTimeoutSeconds},
  };
  for (const Case& c : cases) {
    test::EnvSetting limit("QFV_SPOOLER_TIMEOUT", c.setting);
    EXPECT_DOUBLE_EQ(spoolerTimeoutSeconds(), c.seconds) << (c.setting ? c.setting : "(unset)");
  }
}

// True once the process has ended: gone altogether, or (reaped: false) also a zombie that
// waits for a reaper other than this process.
bool endedWithin(pid_t pid, bool reaped, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // Signal 0 delivers nothing and just asks whether the process exists. A zombie still exists,
    // so with reaped set the wait succeeds only after the process has been collected.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    if (!reaped) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The program name stands in parentheses and may itself hold a parenthesis or blanks, so the
      // state letter is looked for after the last one.
      const size_t paren = line.rfind(')');
      if (paren != std::string::npos && line.compare(paren, 3, ") Z") == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Regression: a spooler that never ends (or is stopped) froze the report for as long as it ran.
TEST(Printer, SpoolerPastItsTimeIsStoppedAndReaped) {
  test::Workspace ws;
  test::EnvSetting limit("QFV_SPOOLER_TIMEOUT", "0.3");
  const std::string pid = "'" + ws.path("pid") + "'";
  struct Case {
    std::string spooler;
    const char* what;
    bool ownChild;  // the process in the pid file is the one this process started and reaps
  } cases[] = {
      {"|echo $$ > " + pid + "; exec sleep 30", "never ends", true},
      {"|echo $$ > " + pid + "; kill -STOP $$", "stops itself", true},
      {"|sleep 30 & echo $! > " + pid + "; wait", "waits for a child of its own", false},
  };
  const std::string big(1 << 20, 'x');  // far more than a pipe holds, and never read
  for (const Case& c : cases) {
    test::EnvSetting lpt("QFV_LPT1", c.spooler);
    // Empties the file so that a process number left by the previous case cannot be taken for this
    // one's.
    ws.write("pid", "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sendToPrinter(0, big)) << c.what;
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound lies a little under the 0.3 second limit to allow for timing; the upper one
    // is far below the 30 seconds of the sleeping commands.
    EXPECT_GE(took, std::chrono::milliseconds(250)) << c.what;
    EXPECT_LT(took, std::chrono::seconds(3)) << c.what;
    const pid_t spooler = static_cast<pid_t>(std::atol(ws.read("pid").c_str()));
    // An empty pid file reads as 0, and kill with 0 would address this process's own group, so the
    // case must stop here.
    ASSERT_GT(spooler, 1) << c.what;
    EXPECT_TRUE(endedWithin(spooler, c.ownChild, std::chrono::seconds(2))) << c.what;
  }
  // A spooler within its time still prints.
  test::EnvSetting lpt("QFV_LPT1", "|sleep 0.05; cat > '" + ws.path("spooled") + "'");
  EXPECT_TRUE(sendToPrinter(0, "report\r\n"));
  EXPECT_EQ(ws.read("spooled"), "report\r\n");
}

}  // namespace
}  // namespace qfv
