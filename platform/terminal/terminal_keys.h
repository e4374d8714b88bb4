#pragma once
// Terminal input to PC key codes: the bytes a terminal sends (escape sequences, UTF-8,
// control characters) and the key codes curses has already decoded. Pure functions, so the
// whole map can be checked without a terminal.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qfv::term {

struct DecodedKey {
  enum Status { kKey, kIgnored, kIncomplete };
  Status status = kIgnored;
  uint16_t key = 0;      // the PC key code when status is kKey
  size_t consumed = 0;   // bytes used (0 when kIncomplete)
};

// Decodes the key at the start of bytes. With moreMayFollow a prefix of a longer sequence
// (a lone ESC, "ESC [", half a UTF-8 character) answers kIncomplete; without it the
// prefix is settled: a lone ESC is the Esc key, ESC + letter is Alt+letter, the rest is
// ignored. A sequence that is no PC key is consumed and ignored, never taken for another.
DecodedKey decodeBytes(std::string_view bytes, bool moreMayFollow);

// Every key in a complete piece of input, in order.
std::vector<uint16_t> decodeAll(std::string_view bytes);

// A key code curses returned (KEY_F(1), KEY_LEFT, ...); 0 when the PC has no such key.
uint16_t pcKeyFromCurses(int code);

// A key curses reports under its extended terminfo name ("kLFT5" is Ctrl+Left); 0 when
// the PC has no such key.
uint16_t pcKeyFromCapability(std::string_view name);

}  // namespace qfv::term
