// The terminal front end on a pseudo-terminal: a forked child runs it, the test types
// into the terminal, reads what the child drew and gets the keys back through a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/child_process.h"
#include "dialogs/working_forms.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "platform/terminal/terminal_front_end.h"

namespace qfv {
namespace {

using namespace std::chrono_literals;

class PtyChild {
 public:
  // Runs body in a child process whose terminal is a new pty of the given size.
  PtyChild(int columns, int rows, const std::function<int(int reportFd)>& body) {
    int report[2];
    if (pipe(report) != 0) return;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      close(report[0]);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      int code = 99;
      try {
        code = body(report[1]);
      } catch (...) {
      }
      _exit(code);
    }
    close(report[1]);
    report_ = report[0];
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (report_ >= 0) close(report_);
  }
  bool started() const { return pid_ > 0; }
  void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Reads what the child draws until text turns up (true) or time runs out.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (output_.find(text, seen_) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms || !readSome(static_cast<int>(left.count()))) return false;
    }
    seen_ = output_.find(text, seen_) + text.size();
    return true;
  }
  // One line the child wrote to its report pipe.
  std::string reportLine(std::chrono::milliseconds limit = 5s) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + limit;
    char c;
    while (std::chrono::steady_clock::now() < end) {
      readSome(0);  // keep the terminal drained so the child never blocks on output
      pollfd p{report_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if (read(report_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }
  // Waits for the child to end; its wait status.
  int wait() {
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      readSome(0);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      usleep(10000);
    }
    return -1;
  }
  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  termios modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  pid_t pid() const { return pid_; }

 private:
  bool readSome(int waitMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int report_ = -1;
  bool reaped_ = false;
  std::string output_;
  size_t seen_ = 0;
};

void reportLine(int fd, const std::string& line) {
  std::string l = line + "\n";
  ssize_t n = write(fd, l.data(), l.size());
  (void)n;
}

void writeText(int column, int row, const std::string& text, uint8_t attr = 0x07) {
  for (size_t i = 0; i < text.size(); ++i) {
    pc().screen.writeCell(column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
  }
}

// Reads n keys and reports them as hex numbers on one line.
std::string readKeys(int n) {
  std::string line;
  char hex[8];
  for (int i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, "%X ", pc().readKey());
    line += hex;
  }
  return line;
}

// Regression: TERM=dumb was taken, and the whole screen came out on one line.
TEST(TerminalFrontEnd, TerminalWithoutCursorAddressingIsRefused) {
  struct Case {
    const char* term;
    const char* reason;  // what the message names; "" when the terminal is taken
  } cases[] = {
      {"xterm", ""},
      {"vt100", ""},
      {"dumb", "that can place its cursor, and TERM=dumb cannot"},
      {"qfv-no-such-terminal", "must be a terminal that TERM describes"},
  };
  for (const Case& c : cases) {
    PtyChild child(80, 25, [&](int report) {
      setenv("TERM", c.term, 1);
      reportLine(report, std::string(TerminalFrontEnd::available() ? "taken " : "refused ") +
                             TerminalFrontEnd::unavailableReason());
      return 0;
    });
    ASSERT_TRUE(child.started());
    const std::string line = child.reportLine();
    if (*c.reason == '\0') {
      EXPECT_EQ(line, "taken ") << c.term;
    } else {
      EXPECT_EQ(line.rfind("refused needs a terminal ", 0), 0u) << c.term << ": " << line;
      EXPECT_NE(line.find(c.reason), std::string::npos) << c.term << ": " << line;
    }
  }
}

TEST(TerminalFrontEnd, KeysTypedOnTheTerminalArriveAsPcKeyCodes) {
  PtyChild child(100, 30, [](int report) {
    TerminalFrontEnd fe;
    resetPc(&fe);
    writeText(0, 0, "READY");
    reportLine(report, readKeys(9));
    fe.finish();
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitForOutput("READY"));
  // Ctrl-C is a key (raw mode), ESC stands alone once nothing follows it quickly.
  child.type("\x03" "\x1b[1;5D" "\x1bOP" "\x1b[21~" "\x1bx" "\x7f" "\r");
  usleep(100000);
  child.type("\x1b");
  usleep(200000);
  child.type("q");
  EXPECT_EQ(child.reportLine(), "3 7300 3B00 4400 2D00 8 D 1B 71 ");
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TerminalFrontEnd, FatalSignalRestoresTheTerminal) {
  PtyChild child(80, 25, [](int report) {
    TerminalFrontEnd fe;
    resetPc(&fe);
    writeText(0, 0, "WAITING");
    fe.present();
    reportLine(report, "up");
    pc().readKey();
    return 0;
  });
  ASSERT_TRUE(child.started());
  termios before = child.modes();
  ASSERT_EQ(child.reportLine(), "up");
  ASSERT_TRUE(child.waitForOutput("WAITING"));
  EXPECT_EQ(child.modes().c_lflag & ICANON, 0u);  // curses has the terminal raw
  kill(child.pid(), SIGTERM);
  int status = child.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(child.waitForOutput("\x1b[?1049l", 1s)) << "the terminal's own screen is back";
  termios after = child.modes();
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
}

TEST(TerminalFrontEnd, SmallTerminalShowsMessageUntilResized) {
  PtyChild child(60, 20, [](int report) {
    TerminalFrontEnd fe;
    resetPc(&fe);
    writeText(0, 0, "CONTENT");
    reportLine(report, readKeys(1));
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitForOutput("Terminal too small: need 80 x 25, have 60 x 20"));
  child.type("a");  // nobody can see the screen: the key is dropped
  usleep(100000);
  child.resize(90, 26);
  ASSERT_TRUE(child.waitForOutput("CONTENT"));
  child.type("b");
  EXPECT_EQ(child.reportLine(), "62 ");
  child.wait();
}

TEST(TerminalFrontEnd, ChildProgramGetsACookedTerminalAndKeysWorkAfter) {
  PtyChild child(80, 25, [](int report) {
    TerminalFrontEnd fe;
    resetPc(&fe);
    writeText(0, 0, "BEFORE");
    fe.present();
    int status = runChildProgram("/bin/sh", {"-c", "stty -a | tr ' ' '\\n' | grep -x icanon >/dev/null"}, false);
    reportLine(report, "child " + std::to_string(status));
    reportLine(report, readKeys(1));
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitForOutput("BEFORE"));
  EXPECT_EQ(child.reportLine(), "child 0");
  EXPECT_TRUE(child.waitForOutput("BEFORE")) << "the screen is drawn again after the child";
  child.type("z");
  EXPECT_EQ(child.reportLine(), "7A ");
  child.wait();
}

}  // namespace
}  // namespace qfv
