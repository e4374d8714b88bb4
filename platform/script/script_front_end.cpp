#include "platform/script/script_front_end.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/keys.h"

namespace qfv {

void ScriptFrontEnd::waitForKeys(std::deque<uint16_t>& queue) {
  if (script_.empty()) {
    throw ScriptExhausted("key script ran out while the program waited for a key; screen:\n" +
                          pc().screen.text());
  }
  ++waits_;
  queue.push_back(script_.front());
  script_.pop_front();
}

void ScriptFrontEnd::pollKeys(std::deque<uint16_t>& queue) {
  if (deliverOnPoll && !script_.empty()) {
    queue.push_back(script_.front());
    script_.pop_front();
  }
}

std::vector<uint16_t> parseKeyScript(const std::string& script) {
  static const std::map<std::string, uint16_t> kNames = {
      {"F1", key::kF1},     {"F2", key::kF2},        {"F3", key::kF3},       {"F4", key::kF4},
      {"F5", key::kF5},     {"F6", key::kF6},        {"F7", key::kF7},       {"F8", key::kF8},
      {"F9", key::kF9},     {"F10", key::kF10},      {"ESC", key::kEsc},     {"ENTER", key::kEnter},
      {"BS", key::kBackspace}, {"TAB", key::kTab},   {"SPACE", key::kSpace}, {"UP", key::kUp},
      {"DOWN", key::kDown}, {"LEFT", key::kLeft},    {"RIGHT", key::kRight}, {"HOME", key::kHome},
      {"END", key::kEnd},   {"PGUP", key::kPgUp},    {"PGDN", key::kPgDn},   {"INS", key::kIns},
      {"DEL", key::kDel},   {"C-LEFT", key::kCtrlLeft}, {"C-RIGHT", key::kCtrlRight},
      {"C-C", key::kCtrlC}, {"LT", '<'}};
  std::vector<uint16_t> keys;
  for (size_t i = 0; i < script.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(script[i]);
    if (c == '\n') {
      keys.push_back(key::kEnter);
      continue;
    }
    if (c == '<') {
      size_t close = script.find('>', i);
      if (close != std::string::npos) {
        std::string name = script.substr(i + 1, close - i - 1);
        auto it = kNames.find(name);
        if (it != kNames.end()) {
          keys.push_back(it->second);
          i = close;
          continue;
        }
        if (name.size() == 3 && name[0] == 'A' && name[1] == '-' && std::isalpha(static_cast<unsigned char>(name[2]))) {
          keys.push_back(key::alt(name[2]));
          i = close;
          continue;
        }
        if (name.size() > 2 && name[0] == '0' && name[1] == 'x') {
          keys.push_back(static_cast<uint16_t>(std::strtoul(name.c_str() + 2, nullptr, 16)));
          i = close;
          continue;
        }
      }
    }
    keys.push_back(c);
  }
  return keys;
}

}  // namespace qfv
