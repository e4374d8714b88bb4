#include "platform/terminal/terminal_keys.h"

#include <array>
#include <optional>

#include "platform/keys.h"
#include "platform/cp437.h"
#include "platform/terminal/provide_curses.h"

namespace qfv::term {

namespace {

constexpr char kEscChar = 27;

// The PC keyboard's cursor block and function keys.
enum Pad : uint8_t {
  kPadUp, kPadDown, kPadRight, kPadLeft, kPadHome, kPadEnd, kPadPgUp, kPadPgDn, kPadIns,
  kPadDel, kPadF1, kPadF2, kPadF3, kPadF4, kPadF5, kPadF6, kPadF7, kPadF8, kPadF9, kPadF10,
  kPadCount
};

// What the PC BIOS returns for each of them: alone, with Shift, Ctrl and Alt. With Shift,
// Left and Right stand for the numeric keypad's "4" and "6" (the terminal has no separate
// keypad); the other shifted keys give their plain codes, as the PC's grey keys do.
struct PcKeyRow {
  uint16_t plain, shift, ctrl, alt;
};
// clang-format off
constexpr std::array<PcKeyRow, kPadCount> kPcKeys = {{
    /* Up    */ {0x4800, 0x4800, 0x8D00, 0x9800},
    /* Down  */ {0x5000, 0x5000, 0x9100, 0xA000},
    /* Right */ {0x4D00, '6',    0x7400, 0x9D00},
    /* Left  */ {0x4B00, '4',    0x7300, 0x9B00},
    /* Home  */ {0x4700, 0x4700, 0x7700, 0x9700},
    /* End   */ {0x4F00, 0x4F00, 0x7500, 0x9F00},
    /* PgUp  */ {0x4900, 0x4900, 0x8400, 0x9900},
    /* PgDn  */ {0x5100, 0x5100, 0x7600, 0xA100},
    /* Ins   */ {0x5200, 0x5200, 0x9200, 0xA200},
    /* Del   */ {0x5300, 0x5300, 0x9300, 0xA300},
    /* F1    */ {0x3B00, 0x5400, 0x5E00, 0x6800},
    /* F2    */ {0x3C00, 0x5500, 0x5F00, 0x6900},
    /* F3    */ {0x3D00, 0x5600, 0x6000, 0x6A00},
    /* F4    */ {0x3E00, 0x5700, 0x6100, 0x6B00},
    /* F5    */ {0x3F00, 0x5800, 0x6200, 0x6C00},
    /* F6    */ {0x4000, 0x5900, 0x6300, 0x6D00},
    /* F7    */ {0x4100, 0x5A00, 0x6400, 0x6E00},
    /* F8    */ {0x4200, 0x5B00, 0x6500, 0x6F00},
    /* F9    */ {0x4300, 0x5C00, 0x6600, 0x7000},
    /* F10   */ {0x4400, 0x5D00, 0x6700, 0x7100},
}};
// clang-format on

// The xterm modifier parameter: 1 none, 2 Shift, 3 Alt, 5 Ctrl. Combinations have no PC code.
uint16_t padCode(int pad, int modifier) {
  if (pad < 0 || pad >= kPadCount) return 0;
  const PcKeyRow& row = kPcKeys[static_cast<size_t>(pad)];
  switch (modifier) {
    case 1: return row.plain;
    case 2: return row.shift;
    case 3: return row.alt;
    case 5: return row.ctrl;
    default: return 0;
  }
}

// CSI ... letter (xterm, vt100, rxvt): the letter's key.
struct FinalKey {
  char final;
  int8_t pad;
};
constexpr FinalKey kCsiLetters[] = {
    {'A', kPadUp}, {'B', kPadDown}, {'C', kPadRight}, {'D', kPadLeft}, {'H', kPadHome},
    {'F', kPadEnd}, {'P', kPadF1},  {'Q', kPadF2},    {'R', kPadF3},   {'S', kPadF4},
};

// CSI n ~ (vt220, xterm, rxvt, the Linux console): the number's key.
struct NumberKey {
  int number;
  int8_t pad;
};
constexpr NumberKey kCsiNumbers[] = {
    {1, kPadHome},  {2, kPadIns},  {3, kPadDel},  {4, kPadEnd},  {5, kPadPgUp}, {6, kPadPgDn},
    {7, kPadHome},  {8, kPadEnd},  {11, kPadF1},  {12, kPadF2},  {13, kPadF3},  {14, kPadF4},
    {15, kPadF5},   {17, kPadF6},  {18, kPadF7},  {19, kPadF8},  {20, kPadF9},  {21, kPadF10},
};

// SS3 letter (ESC O x): cursor keys in application mode, F1..F4, the keypad, rxvt's Ctrl+arrows.
struct Ss3Key {
  char final;
  int8_t pad;      // a cursor or function key (modifiers apply), or -1
  uint16_t code;   // else the PC code itself
};
constexpr Ss3Key kSs3Keys[] = {
    {'A', kPadUp, 0},    {'B', kPadDown, 0}, {'C', kPadRight, 0}, {'D', kPadLeft, 0},
    {'H', kPadHome, 0},  {'F', kPadEnd, 0},  {'P', kPadF1, 0},    {'Q', kPadF2, 0},
    {'R', kPadF3, 0},    {'S', kPadF4, 0},   {'a', -1, 0x8D00},   {'b', -1, 0x9100},
    {'c', -1, 0x7400},   {'d', -1, 0x7300},  {'M', -1, key::kEnter}, {'j', -1, '*'},
    {'k', -1, '+'},      {'m', -1, '-'},     {'n', -1, '.'},      {'o', -1, '/'},
    {'p', -1, '0'},      {'q', -1, '1'},     {'r', -1, '2'},      {'s', -1, '3'},
    {'t', -1, '4'},      {'u', -1, '5'},     {'v', -1, '6'},      {'w', -1, '7'},
    {'x', -1, '8'},      {'y', -1, '9'},
};

constexpr uint16_t kShiftTab = 0x0F00;
constexpr uint16_t kAltBackspace = 0x0E00;
constexpr size_t kMaxSequence = 32;
constexpr size_t kMaxPending = 256;

DecodedKey keyOf(uint16_t code, size_t consumed) {
  if (code == 0) return {DecodedKey::kIgnored, 0, consumed};
  return {DecodedKey::kKey, code, consumed};
}
DecodedKey ignored(size_t consumed) { return {DecodedKey::kIgnored, 0, consumed}; }
DecodedKey incomplete() { return {DecodedKey::kIncomplete, 0, 0}; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Numbers of a parameter string "1;5" (an empty field is 1, as a terminal means it);
// nothing when it holds anything but digits and semicolons.
std::optional<std::vector<int>> parseParams(std::string_view p) {
  std::vector<int> nums;
  if (p.empty()) return nums;
  int value = -1;
  for (char c : p) {
    if (isDigit(c)) {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) return std::nullopt;
    } else if (c == ';') {
      nums.push_back(value < 0 ? 1 : value);
      value = -1;
    } else {
      return std::nullopt;
    }
  }
  nums.push_back(value < 0 ? 1 : value);
  return nums;
}

uint16_t csiKey(std::string_view params, char final) {
  auto nums = parseParams(params);
  if (!nums) return 0;
  // rxvt marks modifiers of the ~ keys by the final character.
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (nums->empty() || nums->size() > 2) return 0;
    int modifier = final == '$' ? 2 : final == '^' ? 5 : final == '@' ? 6 : 1;
    if (nums->size() == 2) {
      if (final != '~') return 0;
      modifier = (*nums)[1];
    }
    for (const NumberKey& k : kCsiNumbers) {
      if (k.number == (*nums)[0]) return padCode(k.pad, modifier);
    }
    return 0;
  }
  if (nums->empty()) {
    if (final == 'Z') return kShiftTab;
    // rxvt's Shift+arrows.
    if (final == 'a') return padCode(kPadUp, 2);
    if (final == 'b') return padCode(kPadDown, 2);
    if (final == 'c') return padCode(kPadRight, 2);
    if (final == 'd') return padCode(kPadLeft, 2);
  }
  if (nums->size() > 2 || (!nums->empty() && (*nums)[0] != 1)) return 0;
  int modifier = nums->size() == 2 ? (*nums)[1] : 1;
  for (const FinalKey& k : kCsiLetters) {
    if (k.final == final) return padCode(k.pad, modifier);
  }
  return 0;
}

DecodedKey decodeCsi(std::string_view b, bool more) {
  // b starts with ESC [.
  if (b.size() == 2) return more ? incomplete() : ignored(2);
  if (b[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    if (b.size() == 3) return more ? incomplete() : ignored(3);
    char c = b[3];
    if (c >= 'A' && c <= 'E') return keyOf(padCode(kPadF1 + (c - 'A'), 1), 4);
    return (c >= 0x20 && c < 0x7F) ? ignored(4) : ignored(3);
  }
  bool intermediate = false;
  for (size_t j = 2; j < b.size(); ++j) {
    char c = b[j];
    if (c >= 0x30 && c <= 0x3F) continue;  // parameter
    if (c == '$' || (c >= 0x40 && c <= 0x7E)) {
      if (intermediate || j - 2 > kMaxSequence) return ignored(j + 1);
      return keyOf(csiKey(b.substr(2, j - 2), c), j + 1);
    }
    if (c >= 0x20 && c <= 0x2F) {
      intermediate = true;
      continue;
    }
    return ignored(j);  // a broken sequence: the byte that broke it starts the next key
  }
  // However long a sequence the terminal may send, waiting for its end has a limit.
  return more && b.size() < kMaxPending ? incomplete() : ignored(b.size());
}

DecodedKey decodeSs3(std::string_view b, bool more) {
  // b starts with ESC O and has at least one more byte.
  size_t j = 2;
  int modifier = 0;
  while (j < b.size() && isDigit(b[j]) && j < 4) modifier = modifier * 10 + (b[j++] - '0');
  if (j == b.size()) return more ? incomplete() : ignored(j);
  char c = b[j];
  if (c < 0x40 || c > 0x7E) return ignored(j);
  if (modifier == 0) modifier = 1;
  for (const Ss3Key& k : kSs3Keys) {
    if (k.final != c) continue;
    if (k.pad >= 0) return keyOf(padCode(k.pad, modifier), j + 1);
    return keyOf(modifier == 1 ? k.code : 0, j + 1);
  }
  return ignored(j + 1);
}

DecodedKey decodeEscape(std::string_view b, bool more) {
  if (b.size() == 1) return more ? incomplete() : keyOf(key::kEsc, 1);
  char c = b[1];
  if (c == '[') return decodeCsi(b, more);
  if (c == 'O') {
    if (b.size() == 2) return more ? incomplete() : keyOf(key::alt('O'), 2);
    return decodeSs3(b, more);
  }
  if (isLetter(c)) return keyOf(key::alt(c), 2);
  if (c == 0x7F || c == 8) return keyOf(kAltBackspace, 2);
  if (c >= 0x20 && c < 0x7F) return ignored(2);  // Alt with a digit or a sign: no use here
  return keyOf(key::kEsc, 1);  // ESC, then a key of its own (another ESC, ENTER, ...)
}

DecodedKey decodeUtf8(std::string_view b, bool more) {
  auto lead = static_cast<unsigned char>(b[0]);
  size_t need = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
              : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
  if (need == 0) return ignored(1);
  char32_t cp = lead & (0x3F >> need);
  for (size_t i = 1; i <= need; ++i) {
    if (i >= b.size()) return more ? incomplete() : ignored(b.size());
    auto cont = static_cast<unsigned char>(b[i]);
    if ((cont & 0xC0) != 0x80) return ignored(i);
    cp = (cp << 6) | (cont & 0x3F);
  }
  return keyOf(unicodeToCp437(cp), need + 1);
}

}  // namespace

DecodedKey decodeBytes(std::string_view b, bool more) {
  if (b.empty()) return more ? incomplete() : ignored(0);
  auto c = static_cast<unsigned char>(b[0]);
  if (c == kEscChar) return decodeEscape(b, more);
  if (c >= 0x80) return decodeUtf8(b, more);
  switch (c) {
    case 0: return ignored(1);
    case '\n': return keyOf(key::kEnter, 1);
    case 0x7F: return keyOf(key::kBackspace, 1);
    default: return keyOf(c, 1);
  }
}

std::vector<uint16_t> decodeAll(std::string_view bytes) {
  std::vector<uint16_t> keys;
  while (!bytes.empty()) {
    DecodedKey d = decodeBytes(bytes, false);
    if (d.status == DecodedKey::kKey) keys.push_back(d.key);
    bytes.remove_prefix(d.consumed == 0 ? 1 : d.consumed);
  }
  return keys;
}

uint16_t pcKeyFromCurses(int code) {
  struct CursesKey {
    int code;
    uint16_t pc;
  };
  static constexpr CursesKey kTable[] = {
      {KEY_UP, key::kUp},         {KEY_DOWN, key::kDown},      {KEY_LEFT, key::kLeft},
      {KEY_RIGHT, key::kRight},   {KEY_HOME, key::kHome},      {KEY_END, key::kEnd},
      {KEY_PPAGE, key::kPgUp},    {KEY_NPAGE, key::kPgDn},     {KEY_IC, key::kIns},
      {KEY_DC, key::kDel},        {KEY_ENTER, key::kEnter},    {KEY_BACKSPACE, key::kBackspace},
      {KEY_SLEFT, '4'},           {KEY_SRIGHT, '6'},           {KEY_SR, key::kUp},
      {KEY_SF, key::kDown},       {KEY_SHOME, key::kHome},     {KEY_SEND, key::kEnd},
      {KEY_SPREVIOUS, key::kPgUp}, {KEY_SNEXT, key::kPgDn},    {KEY_SIC, key::kIns},
      {KEY_SDC, key::kDel},       {KEY_BTAB, kShiftTab},       {KEY_A1, key::kHome},
      {KEY_A3, key::kPgUp},       {KEY_C1, key::kEnd},         {KEY_C3, key::kPgDn},
  };
  for (const CursesKey& k : kTable) {
    if (k.code == code) return k.pc;
  }
  // Function keys: F1..F10, then the terminfo convention of 12 keys a block for Shift (13..),
  // Ctrl (25..) and Alt (49..).
  static constexpr struct {
    int first;
    int modifier;
  } kBlocks[] = {{1, 1}, {13, 2}, {25, 5}, {49, 3}};
  for (const auto& block : kBlocks) {
    int n = code - KEY_F(block.first);
    if (n >= 0 && n < 10) return padCode(kPadF1 + n, block.modifier);
  }
  return 0;
}

uint16_t pcKeyFromCapability(std::string_view name) {
  static constexpr struct {
    std::string_view base;
    int8_t pad;
  } kBases[] = {{"kUP", kPadUp},   {"kDN", kPadDown},  {"kRIT", kPadRight}, {"kLFT", kPadLeft},
                {"kHOM", kPadHome}, {"kEND", kPadEnd},  {"kPRV", kPadPgUp},  {"kNXT", kPadPgDn},
                {"kIC", kPadIns},  {"kDC", kPadDel}};
  for (const auto& b : kBases) {
    if (!name.starts_with(b.base)) continue;
    std::string_view suffix = name.substr(b.base.size());
    // No suffix is the Shift variant, as in terminfo's kLFT and kRIT.
    if (suffix.empty()) return padCode(b.pad, 2);
    if (suffix.size() == 1 && isDigit(suffix[0])) return padCode(b.pad, suffix[0] - '0');
    return 0;
  }
  return 0;
}

}  // namespace qfv::term
