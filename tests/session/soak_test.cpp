// A long session of random keys over every menu and dialog, in rounds of a fixed length,
// each with its own seed on a fresh copy of the demo workspace, until the time budget is spent. After each
// round the program must still answer (it is led back to the exit dialog and ends with its
// good-bye), and whenever a menu waits for a key the working state must keep its invariants.
//
// QFV_SOAK_SECONDS sets the budget (a few seconds by default); QFV_SOAK_SEED replays one
// round; QFV_SOAK_KEYS sets the keys of a round; QFV_SOAK_TRACE=1 prints every key with the
// screen it was typed on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <sstream>
#include <string>

#include "console/buf_array.h"
#include "dialogs/working_forms.h"
#include "app/main_loop.h"
#include "state/state.h"
#include "io/unit.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "platform/script/script_front_end.h"
#include "platform/serial_port.h"
#include "tests/support/demo_run.h"
#include "tests/support/report_fixture.h"

namespace qfv {
namespace {

using Clock = std::chrono::steady_clock;

long envNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return *end == '\0' ? v : fallback;
}

// What is wrong with the working state, or nothing.
std::optional<std::string> brokenInvariant() {
  std::ostringstream why;
  const SpectrumData& s = spectrum;
  if (s.channelCount < 1 || s.channelCount > kMaxChannels) why << "channelCount " << s.channelCount << "; ";
  if (flags.hasSpectrum && !(1 <= s.fitFirst && s.fitFirst <= s.fitLast && s.fitLast <= s.channelCount))
    why << "fit bounds " << s.fitFirst << ".." << s.fitLast << " of " << s.channelCount << " channels; ";
  const int32_t free = fitResult.freeCount;
  const int32_t fixed = fitResult.fixedCount;
  if (free < 0 || fixed < 0 || free + fixed > kMaxParams) why << "freeCount " << free << " fixedCount " << fixed << "; ";
  // Every flag as it is stored: a bool whose byte is neither 0 nor 1 is a broken value.
  const bool* all[] = {&flags.divided,   &flags.hasSpectrum, &flags.reservedFlag, &flags.hasTmatrix,
                       &flags.hasParameters, &flags.fitDone, &flags.calibrated,  &flags.corrected,
                       &flags.folded,    &flags.linearScale, &spectrum.intensityMode};
  for (const bool* f : all) {
    unsigned char byte = 0;
    std::memcpy(&byte, f, 1);
    if (byte > 1) why << "a flag holds " << int(byte) << "; ";
  }
  if (why.str().empty()) return std::nullopt;
  return why.str();
}

// The state a failure report shows next to the screen.
std::string stateSummary() {
  std::ostringstream out;
  out << "channelCount " << spectrum.channelCount << ", fit bounds " << spectrum.fitFirst << ".." << spectrum.fitLast
      << ", freeCount " << fitResult.freeCount << ", fixedCount " << fitResult.fixedCount << ", flags spectrum "
      << flags.hasSpectrum << " divided " << flags.divided << " T-matrix " << flags.hasTmatrix << " parameters "
      << flags.hasParameters << " fit " << flags.fitDone << "\n";
  return out.str();
}

// Random keys from a seed, weighted towards what moves through menus and fills in dialogs.
class KeyDice {
 public:
  explicit KeyDice(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

  uint16_t key() {
    static constexpr uint16_t kMoves[] = {key::kUp,   key::kDown, key::kLeft, key::kRight, key::kHome,
                                          key::kEnd,  key::kPgUp, key::kPgDn, key::kIns,   key::kDel,
                                          key::kBackspace, key::kTab, key::kCtrlLeft, key::kCtrlRight};
    static constexpr char kNumber[] = "0123456789.-+E";
    static constexpr char kAnswers[] = "YyNnAaCcQqEeSsXx";
    const uint32_t roll = below(100);
    if (roll < 24) return key::functionKey(static_cast<int>(below(10)) + 1);
    if (roll < 32) return key::kEsc;
    if (roll < 46) return key::kEnter;
    if (roll < 62) return static_cast<uint16_t>(kNumber[below(sizeof kNumber - 1)]);
    if (roll < 72) return static_cast<uint16_t>(kAnswers[below(sizeof kAnswers - 1)]);
    if (roll < 76) return static_cast<uint16_t>('A' + below(26));
    if (roll < 79) return key::kSpace;
    if (roll < 90) return kMoves[below(sizeof kMoves / sizeof kMoves[0])];
    if (roll < 93) return key::kCtrlC;
    if (roll < 96) return key::alt(static_cast<char>('A' + below(26)));
    if (roll < 98) return static_cast<uint16_t>(below(0x60) << 8);  // any scan code
    return static_cast<uint16_t>(1 + below(255));                      // any character
  }

 private:
  uint64_t state_;
};

// Keys for one round: an optional opening, then random keys up to the round's length, then
// keys that lead back to the exit dialog and end the program.
class SoakFrontEnd : public FrontEnd {
 public:
  SoakFrontEnd(uint64_t seed, long keys, const std::string& opening)
      : dice_(seed), left_(keys) {
    for (uint16_t k : parseKeyScript(opening)) opening_.push_back(k);
  }

  void waitForKeys(std::deque<uint16_t>& queue) override {
    check();
    queue.push_back(nextKey());
  }
  // The fit, the transfers and the plot view poll the keyboard: now and then a key is there.
  void pollKeys(std::deque<uint16_t>& queue) override {
    check();
    if (dice_.below(40) == 0) queue.push_back(nextKey());
  }

  void checkAtEnd() { check(true); }
  long given() const { return given_; }
  bool windingDown() const { return left_ <= 0; }
  const std::optional<std::string>& broken() const { return broken_; }

 private:
  static bool atMenu() {
    return pc().screen.rowText(23).find("CURSOR keys to choose  ESC to quit  ENTER to go") != std::string::npos;
  }

  // At the menus, between commands (inside a dialog the state may be half changed), and
  // when the program has ended.
  void check(bool ended = false) {
    if (broken_) return;
    if (!ended && !atMenu()) return;
    if (auto why = brokenInvariant()) broken_ = *why + "after key " + std::to_string(given_) + "; " + stateSummary() + "screen:\n" + pc().screen.text();
  }

  uint16_t nextKey() {
    const uint16_t k = chooseKey();
    if (trace_) {
      std::string shown = pc().screen.text();
      for (char& c : shown)
        if (c == '\n') c = '|';
      std::fprintf(stderr, "key %ld: %04X on %s\n", given_, k, shown.c_str());
    }
    return k;
  }

  uint16_t chooseKey() {
    ++given_;
    if (!opening_.empty()) {
      const uint16_t k = opening_.front();
      opening_.pop_front();
      return k;
    }
    if (left_ > 0) {
      --left_;
      return dice_.key();
    }
    // Winding down: at most kWindDown keys to reach the exit dialog and quit.
    if (++windDown_ > kWindDown)
      throw ScriptExhausted("no way back to the exit dialog; " + stateSummary() + "screen:\n" + pc().screen.text());
    if (pc().screen.text().find(" Q: QUIT    E: END, status saved   ESC: cancel:") != std::string::npos) return 'Q';
    // From every menu ESC leads towards the main menu, and there to the exit dialog.
    if (answer_.empty() && atMenu()) return key::kEsc;
    if (!answer_.empty()) {
      const uint16_t k = answer_.front();
      answer_.pop_front();
      return k;
    }
    // Leaving keys, each ending a typed line, and now and then a number for a dialog that
    // wants one: 1 to 9, or one too large for any spectrum, which the bounds dialogs take as
    // the last channel.
    static constexpr uint16_t kWayBack[] = {key::kEsc, key::kEnter, key::kEsc, key::kEnter, 'N', key::kEnter, 0, key::kEnter, key::kSpace, key::kEnter};
    const uint16_t k = kWayBack[wayBack_ % (sizeof kWayBack / sizeof kWayBack[0])];
    ++wayBack_;
    if (k != 0) return k;
    const long turn = wayBack_ / 10 % 10;
    if (turn < 9) return static_cast<uint16_t>('1' + turn);
    for (uint16_t d : {'9', '9', '9'}) answer_.push_back(d);
    return '9';
  }

  static constexpr long kWindDown = 400;
  KeyDice dice_;
  long left_;
  std::deque<uint16_t> opening_;
  std::deque<uint16_t> answer_;
  long given_ = 0;
  long windDown_ = 0;
  long wayBack_ = 0;
  bool trace_ = envNumber("QFV_SOAK_TRACE", 0) != 0;
  std::optional<std::string> broken_;
};

// The outside world of the workspace: printers into it, no serial device, a shell that ends
// at once, no acquisition program to be found, short serial time-outs.
class SoakWorld {
 public:
  explicit SoakWorld(const test::Workspace& ws)
      : lpt1_("QFV_LPT1", ws.path("LPT1.OUT")),
        lpt2_("QFV_LPT2", ws.path("LPT2.OUT")),
        com1_("QFV_COM1", ws.path("no-com1")),
        com2_("QFV_COM2", ws.path("no-com2")),
        shell_("COMSPEC", "/bin/true"),
        path_("PATH", ws.path("no-programs")),
        timeout_("QFV_SERIAL_TIMEOUT_SCALE", "0.001") {}

 private:
  test::EnvSetting lpt1_, lpt2_, com1_, com2_, shell_, path_, timeout_;
};

struct RoundResult {
  bool ended = false;  // the program ended through the exit dialog when led back to it
  std::string failure;
  long keys = 0;
};

// One round: the program started as a user starts it in a fresh copy of the demo workspace,
// until it has ended after the round's keys.
RoundResult runRound(uint64_t seed, long keys) {
  test::DemoWorkspace ws;
  SoakWorld world(ws);
  // Every other round starts from the finished demo fit, so the deep dialogs get their share.
  const std::string opening = seed % 2 == 0 ? test::kDemoFitKeys : "";
  SoakFrontEnd fe(seed, keys, opening);
  RoundResult result;
  resetPc(&fe);
  resetBufArray();
  try {
    // The exit dialog may end the program early; it is started again until the keys are used.
    for (;;) {
      const long before = fe.given();
      runProgram();
      fe.checkAtEnd();
      if (fe.given() == before) {
        result.failure = "the program ended without reading a key; screen:\n" + pc().screen.text();
        break;
      }
      if (fe.windingDown()) {
        result.ended = pc().screen.text().find("Good-bye from  QF/VELKAN  3.0") != std::string::npos;
        if (!result.ended) result.failure = "ended without its good-bye; screen:\n" + pc().screen.text();
        break;
      }
    }
  } catch (const ScriptExhausted& e) {
    result.failure = e.what();
  } catch (const std::exception& e) {
    result.failure = std::string("exception: ") + e.what() + "; screen:\n" + pc().screen.text();
  }
  if (fe.broken()) result.failure = "invariant broken: " + *fe.broken();
  result.keys = fe.given();
  io::closeAll();
  serialPorts().closeAll();
  resetPc(nullptr);
  return result;
}

TEST(Soak, RandomKeysOverAllMenusKeepTheStateSoundAndTheProgramAnswering) {
  const double seconds = static_cast<double>(envNumber("QFV_SOAK_SECONDS", 4));
  const long keysPerRound = envNumber("QFV_SOAK_KEYS", 3000);
  const long replay = envNumber("QFV_SOAK_SEED", -1);
  const uint64_t first = replay >= 0 ? static_cast<uint64_t>(replay) : 1;
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  long rounds = 0;
  long totalKeys = 0;
  for (uint64_t seed = first;; ++seed) {
    const RoundResult r = runRound(seed, keysPerRound);
    ++rounds;
    totalKeys += r.keys;
    ASSERT_TRUE(r.failure.empty()) << "soak round failed; replay with QFV_SOAK_SEED=" << seed
                                   << " QFV_SOAK_KEYS=" << keysPerRound << "\n"
                                   << r.failure;
    if (replay >= 0 || Clock::now() >= end) break;
  }
  std::printf("soak: %ld rounds, %ld keys, seeds %llu..%llu\n", rounds, totalKeys,
              static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + rounds - 1));
  EXPECT_GE(totalKeys, replay >= 0 ? 1 : keysPerRound);
}

}  // namespace
}  // namespace qfv
