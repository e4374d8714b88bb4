#include "platform/terminal/terminal_front_end.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/cell_painter.h"
#include "platform/cp437.h"
#include "platform/terminal/graphics_presenter.h"
#include "platform/terminal/provide_curses.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_restore.h"
#include "platform/terminal/text_presenter.h"
#include "platform/video.h"

namespace qfv {

namespace {

using Clock = std::chrono::steady_clock;

// How long the rest of an escape sequence may take after its first bytes (curses waits
// kCursesEscDelayMs itself before it hands over an ESC it could not match).
constexpr int kCursesEscDelayMs = 25;
constexpr int kSequenceWaitMs = 20;
// Loops that only poll the keyboard still see their screen this often.
constexpr auto kPollPresentInterval = std::chrono::milliseconds(50);

constexpr int kScreenColumns = TextScreen::kColumns;
constexpr int kScreenRows = TextScreen::kRows;

}  // namespace

struct TerminalFrontEnd::State {
  SCREEN* screen = nullptr;
  bool suspended = false;
  bool utf8 = false;
  bool alternateScreen = false;  // curses draws on a screen of its own, which ending removes
  bool tooSmallShown = false;
  std::string resetSequence;
  std::string pending;  // bytes of a key not complete yet
  uint64_t bells = 0;
  Clock::time_point lastPresent{};
  std::unique_ptr<term::CellPainter> painter;
  std::unique_ptr<term::TextPresenter> text;
  std::unique_ptr<term::GraphicsPresenter> graphics;
  term::Presenter* presenter = nullptr;

  bool open() const { return screen != nullptr; }
  bool tooSmall() const { return COLS < kScreenColumns || LINES < kScreenRows; }
  // The presenter for the current video state: text cells, or the picture of a graphics mode
  // (the terminal is asked once, the first time, how it can show one).
  term::Presenter& presenterForVideo() {
    if (videoKind() == VideoKind::kText) return *text;
    if (!graphics) graphics = std::make_unique<term::GraphicsPresenter>(*painter, term::detectGraphics(utf8, term::kGraphicsQueryMs, pending));
    return *graphics;
  }
  void pickPresenter();

  void startCurses();
  void endCurses();
  void redrawAll();
  void present();
  void showTooSmall();
  void readInput(std::deque<uint16_t>& queue, bool block);
  bool drainPending(std::deque<uint16_t>& queue, bool moreMayFollow);
  bool deliver(std::deque<uint16_t>& queue, uint16_t key);
  void writeScreenText();
};

namespace {

// The open front end, for the exit hook.
TerminalFrontEnd::State* gOpenState = nullptr;

void endCursesAtExit() {
  if (gOpenState != nullptr) gOpenState->endCurses();
}

}  // namespace

void TerminalFrontEnd::State::startCurses() {
  term::rememberTerminalModes();
  // Only the character type: numbers must keep their C formatting everywhere.
  std::setlocale(LC_CTYPE, "");
  utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) throw std::runtime_error("this terminal cannot be used (TERM is not known)");
  set_term(screen);
  // Raw: Ctrl-C, Ctrl-S, Ctrl-Z are keys for the program, never signals or flow control.
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(kCursesEscDelayMs);
  painter = std::make_unique<term::CellPainter>(utf8);
  text = std::make_unique<term::TextPresenter>(*painter);
  presenter = &presenterForVideo();
  alternateScreen = !term::terminalString("smcup").empty();
  for (const char* cap : {"sgr0", "op", "cnorm", "rmkx", "rmcup"}) resetSequence += term::terminalString(cap);
  term::armTerminalRestore(resetSequence);
  static bool exitHookRegistered = false;
  if (!exitHookRegistered) {
    std::atexit(endCursesAtExit);
    exitHookRegistered = true;
  }
  gOpenState = this;
  bells = pc().screen.bells();
}

void TerminalFrontEnd::State::endCurses() {
  if (!open()) return;
  if (!suspended) endwin();
  term::removeTerminalRestore();
  delscreen(screen);
  screen = nullptr;
  suspended = false;
  if (gOpenState == this) gOpenState = nullptr;
  std::fflush(stdout);
}

void TerminalFrontEnd::State::pickPresenter() {
  term::Presenter* next = &presenterForVideo();
  if (next == presenter) return;
  if (presenter == graphics.get()) graphics->leave();
  // The whole terminal is cleared, so nothing of a picture drawn outside curses (sixel) stays.
  clearok(curscr, TRUE);
  erase();
  next->invalidate();
  presenter = next;
}

void TerminalFrontEnd::State::redrawAll() {
  erase();
  presenter->invalidate();
  tooSmallShown = false;
  present();
}

void TerminalFrontEnd::State::showTooSmall() {
  erase();
  curs_set(0);
  std::string message = "Terminal too small: need " + std::to_string(kScreenColumns) + " x " +
                        std::to_string(kScreenRows) + ", have " + std::to_string(COLS) + " x " +
                        std::to_string(LINES) + ". Please enlarge it.";
  mvaddstr(0, 0, message.c_str());
  refresh();
  presenter->invalidate();
  tooSmallShown = true;
}

void TerminalFrontEnd::State::present() {
  if (!open() || suspended) return;
  lastPresent = Clock::now();
  if (tooSmall()) {
    if (!tooSmallShown) showTooSmall();
    return;
  }
  pickPresenter();
  if (tooSmallShown) {
    erase();
    presenter->invalidate();
    tooSmallShown = false;
  }
  term::ScreenPlace place{(COLS - kScreenColumns) / 2, (LINES - kScreenRows) / 2, COLS, LINES};
  presenter->draw(pc(), place);
  if (pc().screen.bells() != bells) {
    bells = pc().screen.bells();
    beep();
  }
  refresh();
}

bool TerminalFrontEnd::State::deliver(std::deque<uint16_t>& queue, uint16_t key) {
  // Keys typed while the screen cannot be shown would act on a screen nobody sees.
  if (key == 0 || tooSmall()) return false;
  queue.push_back(key);
  return true;
}

bool TerminalFrontEnd::State::drainPending(std::deque<uint16_t>& queue, bool moreMayFollow) {
  bool delivered = false;
  while (!pending.empty()) {
    term::DecodedKey d = term::decodeBytes(pending, moreMayFollow);
    if (d.status == term::DecodedKey::kIncomplete) break;
    if (d.status == term::DecodedKey::kKey) delivered |= deliver(queue, d.key);
    pending.erase(0, d.consumed == 0 ? 1 : d.consumed);
  }
  return delivered;
}

void TerminalFrontEnd::State::readInput(std::deque<uint16_t>& queue, bool block) {
  bool delivered = false;
  int idleErrors = 0;
  for (;;) {
    int waitMs = !pending.empty() ? kSequenceWaitMs : (block && !delivered ? -1 : 0);
    wtimeout(stdscr, waitMs);
    int c = wgetch(stdscr);
    if (c == ERR) {
      if (!pending.empty()) {
        delivered |= drainPending(queue, false);
        continue;
      }
      if (!block || delivered) return;
      // A blocking read that fails at once: a signal, or the terminal has gone.
      pollfd input{STDIN_FILENO, POLLIN, 0};
      bool hungUp = poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      if (hungUp || ++idleErrors > 1000) throw TerminalLost("the terminal has gone away");
      continue;
    }
    idleErrors = 0;
    if (c == KEY_RESIZE) {
      redrawAll();
      continue;
    }
    if (c >= KEY_MIN) {
      delivered |= drainPending(queue, false);
      const char* name = c > KEY_MAX ? keyname(c) : nullptr;
      uint16_t key = c > KEY_MAX ? (name ? term::pcKeyFromCapability(name) : 0) : term::pcKeyFromCurses(c);
      delivered |= deliver(queue, key);
      continue;
    }
    pending.push_back(static_cast<char>(c));
    delivered |= drainPending(queue, true);
  }
}

void TerminalFrontEnd::State::writeScreenText() {
  // What the program wrote last (a banner before a shell) on the terminal's own screen.
  const TextScreen& s = pc().screen;
  int last = -1;
  std::string rows[kScreenRows];
  for (int r = 0; r <= s.cursorRow(); ++r) {
    std::string row = s.rowText(r);
    size_t end = row.find_last_not_of(std::string(" \0\xFF", 3));
    rows[r] = end == std::string::npos ? "" : row.substr(0, end + 1);
    if (!rows[r].empty()) last = r;
  }
  for (int r = 0; r <= last; ++r) std::fputs((cp437ToUtf8(rows[r]) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool TerminalFrontEnd::available() { return unavailableReason().empty(); }

std::string TerminalFrontEnd::unavailableReason() {
  if (gOpenState != nullptr) return {};
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || !term::terminalKnown())
    return "needs a terminal (standard input and output must be a terminal that TERM describes)";
  if (!term::terminalAddressable()) {
    const char* name = std::getenv("TERM");
    return "needs a terminal that can place its cursor, and TERM=" + std::string(name ? name : "") +
           " cannot (set TERM to the one in use)";
  }
  return {};
}

TerminalFrontEnd::TerminalFrontEnd() : state_(std::make_unique<State>()) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw std::runtime_error("standard input and output must be a terminal");
  }
  if (gOpenState != nullptr) throw std::runtime_error("the terminal is already in use");
  state_->startCurses();
}

TerminalFrontEnd::~TerminalFrontEnd() { finish(); }

void TerminalFrontEnd::finish(const std::string& farewell) {
  if (!state_->open()) return;
  bool ownScreen = state_->alternateScreen;
  state_->endCurses();
  // Without a screen of its own, curses' last frame (and the farewell in it) stays visible.
  if (ownScreen && !farewell.empty()) {
    std::string out = cp437ToUtf8(farewell);
    if (out.back() != '\n') out.push_back('\n');
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }
}

void TerminalFrontEnd::waitForKeys(std::deque<uint16_t>& queue) {
  if (!state_->open()) throw TerminalLost("the terminal front end has finished");
  if (state_->suspended) resume();
  state_->present();
  state_->readInput(queue, true);
}

void TerminalFrontEnd::pollKeys(std::deque<uint16_t>& queue) {
  if (!state_->open() || state_->suspended) return;
  if (Clock::now() - state_->lastPresent >= kPollPresentInterval) state_->present();
  state_->readInput(queue, false);
}

void TerminalFrontEnd::present() { state_->present(); }

void TerminalFrontEnd::suspend() {
  State& s = *state_;
  if (!s.open() || s.suspended) return;
  s.present();
  def_prog_mode();
  endwin();
  term::disarmTerminalRestore();
  s.suspended = true;
  if (s.alternateScreen) s.writeScreenText();
  std::fflush(stdout);
}

void TerminalFrontEnd::resume() {
  State& s = *state_;
  if (!s.open() || !s.suspended) return;
  reset_prog_mode();
  s.suspended = false;
  term::armTerminalRestore(s.resetSequence);
  // The terminal may have been resized while the child program had it.
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resizeterm(size.ws_row, size.ws_col);
  }
  clearok(curscr, TRUE);
  s.redrawAll();
}

void TerminalFrontEnd::videoChanged() {
  State& s = *state_;
  if (!s.open() || s.suspended) return;
  // Drawn whole at the next present: drawing now would show the cleared screen of a mode
  // set that the program is about to fill, and a held zoom key would flicker.
  erase();
  s.presenter->invalidate();
}

}  // namespace qfv
