// The picture of a graphics mode on a real terminal (a pseudo-terminal): a forked child runs
// the terminal front end; what curses holds for each cell, or the bytes it wrote, come back.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "display/adapter.h"
#include "display/plot.h"
#include "platform/pc.h"
#include "platform/terminal/provide_curses.h"
#include "platform/terminal/terminal_front_end.h"

namespace qfv {
namespace {

using namespace std::chrono_literals;

class PtyChild {
 public:
  // Cells of 10 x 20 pixels, unless the window's pixel size is to be left untold (cellPixels false).
  PtyChild(int columns, int rows, const char* graphics, const std::function<void(int report)>& body,
           bool cellPixels = true) {
    int report[2];
    if (pipe(report) != 0) return;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_xpixel = static_cast<unsigned short>(cellPixels ? columns * 10 : 0);
    size.ws_ypixel = static_cast<unsigned short>(cellPixels ? rows * 20 : 0);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      close(report[0]);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("QFV_GRAPHICS", graphics, 1);
      try {
        body(report[1]);
      } catch (...) {
        _exit(99);
      }
      _exit(0);
    }
    close(report[1]);
    report_ = report[0];
  }
  ~PtyChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (report_ >= 0) close(report_);
  }
  bool started() const { return pid_ > 0; }
  void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // One line from the child's report pipe; the terminal is kept drained meanwhile.
  std::string reportLine(std::chrono::milliseconds limit = 5s) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      readSome(0);
      pollfd p{report_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char c;
      if (read(report_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }
  // Plays the terminal: once the queries up to the device attributes have come, answers.
  bool answerQueries(const std::string& reply, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output_.find("\x1b[c") == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      readSome(20);
    }
    if (!reply.empty()) type(reply);
    return true;
  }
  // What the child wrote on the terminal since the last call.
  std::string takeOutput() {
    while (readSome(50)) {
    }
    std::string out = std::move(output_);
    output_.clear();
    return out;
  }

 private:
  bool readSome(int waitMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int report_ = -1;
  std::string output_;
};

void reportLine(int fd, const std::string& line) {
  const std::string l = line + "\n";
  ssize_t n = write(fd, l.data(), l.size());
  (void)n;
}

void writeText(int column, int row, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i)
    pc().screen.writeCell(column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
}

// The text screen the program shows before and after the picture.
void writeMenu() {
  writeText(1, 0, "EDITOR MENU", 0x07);
  writeText(4, 6, "F1: DISPLAY SPECTRUM", 0x38);
  writeText(2, 24, "CURSOR keys to choose", 0x4E);
}

std::string menuRow(int row) {
  std::string line(80, ' ');
  auto put = [&](int column, const std::string& text) { line.replace(static_cast<size_t>(column), text.size(), text); };
  if (row == 0) put(1, "EDITOR MENU");
  if (row == 6) put(4, "F1: DISPLAY SPECTRUM");
  if (row == 24) put(2, "CURSOR keys to choose");
  return line;
}

// A picture: a horizontal line through the middle, a header and a status line.
void drawPicture() {
  setVideoMode(0x10, 0);
  for (int x = 0; x < 640; ++x) plotPoint(x, 175, 14);
  writeText(1, 0, "FILE:X", 0x07);
  writeText(0, 24, "STATUS LINE", 0x4E);
}

// Every row of the curses screen, code points as hex, blanks as '.'.
void reportScreen(int fd) {
  for (int y = 0; y < LINES; ++y) {
    std::string line;
    for (int x = 0; x < COLS; ++x) {
      cchar_t cc;
      wchar_t text[CCHARW_MAX + 1] = {};
      attr_t attrs = 0;
      short pair = 0;
      mvin_wch(y, x, &cc);
      getcchar(&cc, text, &attrs, &pair, nullptr);
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X ", static_cast<unsigned>(text[0]));
      line += text[0] == L' ' ? std::string(". ") : std::string(hex);
    }
    reportLine(fd, line);
  }
}

std::vector<std::vector<char32_t>> readScreen(PtyChild& child, int rows) {
  std::vector<std::vector<char32_t>> screen;
  for (int y = 0; y < rows; ++y) {
    std::vector<char32_t> row;
    const std::string line = child.reportLine();
    for (size_t i = 0; i < line.size();) {
      const size_t space = line.find(' ', i);
      const std::string item = line.substr(i, space - i);
      row.push_back(item == "." ? U' ' : static_cast<char32_t>(std::stoul(item, nullptr, 16)));
      i = space + 1;
    }
    screen.push_back(row);
  }
  return screen;
}

std::string ascii(const std::vector<char32_t>& row, size_t from, size_t count) {
  std::string s;
  for (size_t i = from; i < from + count && i < row.size(); ++i) s.push_back(row[i] < 0x80 ? static_cast<char>(row[i]) : '?');
  return s;
}

TEST(GraphicsPresenter, BraillePictureWithTextRowsThenTheTextScreenExactly) {
  PtyChild child(100, 30, "braille", [](int report) {
    TerminalFrontEnd fe;
    resetPc(&fe);
    writeMenu();
    fe.present();
    drawPicture();
    fe.present();
    reportScreen(report);
    setVideoMode(3, 0);
    writeMenu();
    fe.present();
    reportScreen(report);
    fe.finish();
  });
  ASSERT_TRUE(child.started());
  // 100 x 30 holds a 96 x 30 picture from column 2; text row 24 is on terminal row 29, its
  // columns those of the text grid centred as the menus are (from column 10).
  std::vector<std::vector<char32_t>> picture = readScreen(child, 30);
  ASSERT_EQ(picture.size(), 30u);
  ASSERT_EQ(picture[29].size(), 100u);
  EXPECT_EQ(ascii(picture[29], 0, 22), "          STATUS LINE ");
  EXPECT_EQ(ascii(picture[0], 0, 18), "           FILE:X ");
  // Pixel row 175 of 350 lies in terminal row 15: braille dots across the whole picture.
  for (size_t x = 2; x < 98; ++x) EXPECT_TRUE(picture[15][x] > 0x2800 && picture[15][x] <= 0x28FF) << x;
  EXPECT_EQ(picture[15][0], U' ');
  for (int y = 1; y < 29; ++y) {
    if (y == 15) continue;
    for (char32_t c : picture[static_cast<size_t>(y)]) EXPECT_EQ(c, U' ') << "row " << y;
  }

  // The text screen comes back centred, every cell as it was, nothing of the picture left.
  std::vector<std::vector<char32_t>> text = readScreen(child, 30);
  ASSERT_EQ(text.size(), 30u);
  for (int y = 0; y < 30; ++y) {
    const std::string expected =
        y >= 2 && y < 27 ? std::string(10, ' ') + menuRow(y - 2) + std::string(10, ' ') : std::string(100, ' ');
    EXPECT_EQ(ascii(text[static_cast<size_t>(y)], 0, 100), expected) << "row " << y;
  }
}

TEST(GraphicsPresenter, SixelPictureRedrawsOnlyChangedRowsAndIsClearedOnLeaving) {
  PtyChild child(100, 30, "sixel", [](int report) {
    TerminalFrontEnd fe;
    resetPc(&fe);
    writeMenu();
    fe.present();
    // Each step waits for a key, so its output is read apart from the next one's.
    auto step = [&](const char* name) {
      fe.present();
      reportLine(report, name);
      pc().readKey();
    };
    step("text");
    drawPicture();
    step("picture");
    plotPoint(300, 100, 12);  // one pixel in terminal row 9 (picture row 6, pixel rows 87..102)
    step("pixel");
    step("unchanged");
    setVideoMode(3, 0);
    writeMenu();
    step("left");
    fe.finish();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.reportLine(), "text");
  child.takeOutput();
  child.type("x");
  ASSERT_EQ(child.reportLine(), "picture");
  std::string out = child.takeOutput();
  // Without an answer to the geometry query the image stays within 800 x 480: 76 columns of
  // 10 pixels and 24 rows of 20, centred; the text keeps the text grid's columns.
  const size_t image = out.find("\x1b[4;13H\x1bP0;1;0q\"1;1;760;480");
  ASSERT_NE(image, std::string::npos);
  EXPECT_NE(out.find("#14;2;100;100;33", image), std::string::npos) << "the line's yellow";
  EXPECT_NE(out.find("FILE:X"), std::string::npos) << "the header, drawn by curses above the image";
  EXPECT_NE(out.find("STATUS"), std::string::npos) << "the last line, drawn by curses";

  child.type("x");
  ASSERT_EQ(child.reportLine(), "pixel");
  out = child.takeOutput();
  EXPECT_NE(out.find("\x1b[10;13H\x1bP0;1;0q\"1;1;760;20"), std::string::npos) << "one row, at its place";
  EXPECT_EQ(out.find("\x1bP", out.find("\x1bP") + 1), std::string::npos) << "one image only";

  child.type("x");
  ASSERT_EQ(child.reportLine(), "unchanged");
  EXPECT_EQ(child.takeOutput().find("\x1bP"), std::string::npos);

  child.type("x");
  ASSERT_EQ(child.reportLine(), "left");
  out = child.takeOutput();
  const size_t clear = out.find("\x1b[H\x1b[2J");
  ASSERT_NE(clear, std::string::npos) << "the whole terminal is cleared";
  EXPECT_NE(out.find("EDITOR MENU", clear), std::string::npos);
  EXPECT_EQ(out.find("\x1bP"), std::string::npos);
}

bool hasBraille(const std::string& out) {
  for (const char* lead : {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"})
    if (out.find(lead) != std::string::npos) return true;
  return false;
}

// The terminal's answers decide the picture and its size: the sixel geometry it reports
// (or 800 x 480 when it says nothing), the kitty protocol, or characters.
TEST(GraphicsPresenter, PictureFollowsTheTerminalsAnswers) {
  struct Case {
    const char* name;
    const char* reply;  // what the terminal answers to the queries
    const char* shown;  // expected in the output; nullptr: braille characters
    const char* absent;
  };
  // Cells of 10 x 20 pixels on 100 x 30: the whole picture is 96 x 30 cells, the sixel
  // image one row less (an image on the last line would scroll the terminal).
  const Case cases[] = {
      {"geometry 600 x 400", "\x1b[?2;0;600;400S\x1b[?62;4c", "\x1bP0;1;0q\"1;1;600;360", "\x1b_Ga=T"},
      {"no geometry", "\x1b[?62;4c", "\x1bP0;1;0q\"1;1;760;480", "\x1b_Ga=T"},
      {"geometry larger than the window", "\x1b[?2;0;4000;4000S\x1b[?62;4c", "\x1bP0;1;0q\"1;1;960;580", "\x1b_Ga=T"},
      {"geometry refused", "\x1b[?2;3;0S\x1b[?62;4c", "\x1bP0;1;0q\"1;1;760;480", "\x1b_Ga=T"},
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", "\x1b_Ga=T,f=24,o=z,s=960,v=600,c=96,r=30,", "\x1bP"},
      {"kitty refused", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;22c", nullptr, "\x1b_Ga=T"},
      {"nothing but the attributes", "\x1b[?62;22c", nullptr, "\x1bP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child(100, 30, "", [](int report) {
      TerminalFrontEnd fe;
      resetPc(&fe);
      drawPicture();
      fe.present();
      reportLine(report, "drawn");
      pc().readKey();
      fe.finish();
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.answerQueries(c.reply)) << "no queries came";
    ASSERT_EQ(child.reportLine(), "drawn");
    const std::string out = child.takeOutput();
    if (c.shown != nullptr) EXPECT_NE(out.find(c.shown), std::string::npos);
    else EXPECT_TRUE(hasBraille(out));
    EXPECT_EQ(out.find(c.absent), std::string::npos);
    // The answers are taken as answers, never as keys (a key would end the child early).
    child.type("x");
  }
}

// The size of the image in a sixel ("1;1;W;H) or kitty (s=W,v=H) picture, 0 x 0 when none.
std::pair<int, int> imageSize(const std::string& out) {
  int w = 0, h = 0;
  if (size_t at = out.find("\x1bP0;1;0q\"1;1;"); at != std::string::npos)
    std::sscanf(out.c_str() + at, "\x1bP0;1;0q\"1;1;%d;%d", &w, &h);
  if (size_t at = out.find("\x1b_Ga=T,f=24,o=z,s="); at != std::string::npos)
    std::sscanf(out.c_str() + at, "\x1b_Ga=T,f=24,o=z,s=%d,v=%d", &w, &h);
  return {w, h};
}

// Absurd answers (cells of 100000 pixels, a sixel geometry as large, a huge window) give a
// picture no larger than the window can show and the picture needs, in little memory: a cell
// size beyond belief is taken as not told (characters then), a geometry as the largest one.
TEST(GraphicsPresenter, AbsurdTerminalAnswersAreClampedBeforeAnyRaster) {
  struct Case {
    const char* name;
    int columns, rows;
    const char* reply;
    int maxWidth, maxHeight;  // the image's bound in pixels; 0: braille characters
  };
  // kitty: twice the 640 x 350 picture, rounded up to whole pixels a cell.
  const Case cases[] = {
      {"sixel, huge cells", 100, 30, "\x1b[6;100000;100000t\x1b[?2;0;100000;100000S\x1b[?62;4c", 0, 0},
      {"sixel, huge geometry in a huge window", 1000, 500, "\x1b[6;20;10t\x1b[?2;0;99999;99999S\x1b[?62;4c", 4096, 4096},
      {"kitty, huge cells", 100, 30, "\x1b[6;100000;100000t\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", 0, 0},
      {"kitty, 200 x 100 large cells", 200, 100, "\x1b[6;60;30t\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", 1280 + 200, 700 + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child(c.columns, c.rows, "", [](int report) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      const long atStart = usage.ru_maxrss;
      TerminalFrontEnd fe;
      resetPc(&fe);
      drawPicture();
      fe.present();
      getrusage(RUSAGE_SELF, &usage);
      reportLine(report, std::to_string(usage.ru_maxrss) + " " + std::to_string(usage.ru_maxrss - atStart));
      pc().readKey();
      fe.finish();
    }, false);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.answerQueries(c.reply)) << "no queries came";
    const std::string peakKb = child.reportLine(20s);
    ASSERT_FALSE(peakKb.empty()) << "the child did not draw";
    // The child starts with the test program's memory: under the address sanitizer (shadow
    // memory, instrumented globals) that alone comes near the whole bound, so there only what
    // the drawing added is bounded.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(std::stol(peakKb), 200 * 1024);
#endif
    EXPECT_LT(std::stol(peakKb.substr(peakKb.find(' ') + 1)), 100 * 1024);
    const std::string out = child.takeOutput();
    const auto [w, h] = imageSize(out);
    if (c.maxWidth == 0) {
      EXPECT_TRUE(hasBraille(out));
      EXPECT_EQ(w, 0);
    } else {
      EXPECT_GT(w, 640);
      EXPECT_GT(h, 350);
      EXPECT_LE(w, c.maxWidth);
      EXPECT_LE(h, c.maxHeight);
    }
    child.type("x");
  }
}

// When the terminal answers nothing at all, the picture comes as characters after the wait.
TEST(GraphicsPresenter, SilentTerminalGetsCharactersSoon) {
  PtyChild child(100, 30, "", [](int report) {
    TerminalFrontEnd fe;
    resetPc(&fe);
    drawPicture();
    const auto start = std::chrono::steady_clock::now();
    fe.present();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    reportLine(report, std::to_string(ms.count()));
    pc().readKey();
    fe.finish();
  });
  ASSERT_TRUE(child.started());
  const std::string ms = child.reportLine();
  ASSERT_FALSE(ms.empty());
  EXPECT_LT(std::stoi(ms), 400) << "the wait for answers";
  const std::string out = child.takeOutput();
  EXPECT_TRUE(hasBraille(out)) << "braille dots of the line";
  EXPECT_EQ(out.find("\x1bP0;1"), std::string::npos);
  child.type("x");
}

// On the 348-line Hercules page the scale's numbers went on the frame's bottom line, breaking
// it under each number (the middle of their glyphs lies in the line's cell there); every
// adapter puts them on the row below the line, in braille and in blocks.
TEST(GraphicsPresenter, HerculesScaleNumbersGoBelowTheFrameAsOnEveryAdapter) {
  const char* const styles[] = {"braille", "blocks"};
  for (const char* style : styles) {
    for (int adapter = 0; adapter <= 3; ++adapter) {
      SCOPED_TRACE(std::string(style) + " on adapter " + std::to_string(adapter));
      PtyChild child(80, 25, style, [adapter](int report) {
        TerminalFrontEnd fe;
        resetPc(&fe);
        initWorkingState();
        spectrum.channelCount = 1024;
        for (int i = 0; i < 1024; ++i) spectrum.counts[static_cast<size_t>(i)] = 1000.0f + 4.0f * static_cast<float>(i);
        profile.option(Option::kGraphicsAdapter) = adapter;
        profile.option(Option::kGraphicsColours) = 14;
        plotState.showVelocityScale = plotState.showCountScale = plotState.drawFrame = plotState.autoScale = 1;
        plotState.frameLeft = 0;
        plotState.firstChannel = 1;
        plotState.lastChannel = 1024;
        setVideoMode(plotScreenMode(adapter), 14);
        redrawPlot(workingSession);
        fe.present();
        reportScreen(report);
        fe.finish();
      });
      ASSERT_TRUE(child.started());
      const std::vector<std::vector<char32_t>> screen = readScreen(child, 25);
      ASSERT_EQ(screen.size(), 25u);
      int labels = -1;
      for (int y = 0; y < 25; ++y) {
        const std::string text = ascii(screen[static_cast<size_t>(y)], 0, 80);
        if (text.find("200") != std::string::npos && text.find("1000") != std::string::npos) labels = y;
      }
      ASSERT_GT(labels, 0) << "no row of channel numbers";
      // Just above them (the ticks' row between on some adapters), the frame's bottom line,
      // whole: no digit in it, no gap under a number.
      int line = -1;
      for (int y = labels - 1; y >= labels - 2 && line < 0; --y) {
        size_t longest = 0, run = 0;
        bool digit = false;
        for (char32_t c : screen[static_cast<size_t>(y)]) {
          digit = digit || (c >= U'0' && c <= U'9');
          run = c >= 0x80 ? run + 1 : 0;
          longest = std::max(longest, run);
        }
        if (longest >= 70 && !digit) line = y;
      }
      EXPECT_GE(line, 0) << "no whole frame line just above the numbers on row " << labels;
    }
  }
}

}  // namespace
}  // namespace qfv
