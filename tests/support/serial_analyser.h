#pragma once
// Test support: an analyser on the far side of a pseudo-terminal. The program opens the
// other side as its COM device (through QFV_COM1 or QFV_COM2); the test writes what the
// analyser sends and reads what the program sent. Time-out counts are shortened.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/script/script_front_end.h"
#include "dialogs/working_forms.h"
#include "tests/support/env_setting.h"

namespace qfv::test {

class PtyAnalyser {
 public:
  // port 0 is COM1; one BIOS time-out count lasts secondsPerCount.
  explicit PtyAnalyser(int port = 0, double secondsPerCount = 0.01);
  ~PtyAnalyser();
  PtyAnalyser(const PtyAnalyser&) = delete;
  PtyAnalyser& operator=(const PtyAnalyser&) = delete;

  // Bytes the analyser sends now (they wait in the line until the program reads them).
  void send(const std::string& bytes);
  // Bytes sent by a writer thread, for streams longer than the line holds.
  void sendInBackground(std::string bytes);
  // What the program has sent, collected for up to wait.
  std::string received(std::chrono::milliseconds wait = std::chrono::milliseconds(100));
  // The program's side can no longer send (its output is suspended).
  void blockProgramOutput();
  const std::string& devicePath() const { return path_; }

 private:
  int port_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread writer_;
  std::atomic<bool> stop_{false};
  std::optional<EnvSetting> device_, scale_;
};

// Scripted keys; just before the program takes key number `at` (1-based) the action runs,
// so the analyser can act while the user is answering.
class KeysWithAction : public ScriptFrontEnd {
 public:
  KeysWithAction(const std::string& keys, int at, std::function<void()> action)
      : ScriptFrontEnd(parseKeyScript(keys)), at_(at), action_(std::move(action)) {}
  void waitForKeys(std::deque<uint16_t>& queue) override {
    if (++taken_ == at_ && action_) action_();
    ScriptFrontEnd::waitForKeys(queue);
  }

 private:
  int at_;
  int taken_ = 0;
  std::function<void()> action_;
};

// ND lines with the default framing: ":" then values of nine characters, then CR.
std::string ndLines(const float* counts, int count, int perLine = 8);

}  // namespace qfv::test
