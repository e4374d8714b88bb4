#pragma once
// PC key codes as DOS function 07h delivers them: a character 1..255, or the extended
// key's scan code times 256.
#include <cstdint>

namespace qfv::key {

constexpr uint16_t kBackspace = 8;
constexpr uint16_t kTab = 9;
constexpr uint16_t kEnter = 13;
constexpr uint16_t kEsc = 27;
constexpr uint16_t kCtrlC = 3;
constexpr uint16_t kSpace = 32;
constexpr uint16_t kF1 = 0x3B00, kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00, kF5 = 0x3F00;
constexpr uint16_t kF6 = 0x4000, kF7 = 0x4100, kF8 = 0x4200, kF9 = 0x4300, kF10 = 0x4400;
constexpr uint16_t kHome = 0x4700, kUp = 0x4800, kPgUp = 0x4900, kLeft = 0x4B00;
constexpr uint16_t kRight = 0x4D00, kEnd = 0x4F00, kDown = 0x5000, kPgDn = 0x5100;
constexpr uint16_t kIns = 0x5200, kDel = 0x5300;
constexpr uint16_t kCtrlLeft = 0x7300, kCtrlRight = 0x7400;

constexpr uint16_t functionKey(int n) { return static_cast<uint16_t>((0x3A + n) << 8); }

// Alt+letter: the letter key's scan code times 256 (PC keyboard row order).
constexpr uint16_t alt(char letter) {
  constexpr uint8_t kScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  char up = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
  return (up >= 'A' && up <= 'Z') ? static_cast<uint16_t>(kScan[up - 'A'] << 8) : 0;
}

}  // namespace qfv::key
