/*
 * Checks the translation of terminal input into PC key codes along its three routes: raw bytes,
 * curses key numbers and the names of extended terminfo capabilities. Bytes go through decodeAll,
 * which handles a whole string, or decodeBytes, which takes one key from the front and reports its
 * status, code and length. The routes have to agree, so that a key gives the same code however the
 * terminal reports it. Input without a PC equivalent yields no key from bytes and 0 from the other
 * two.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "dialogs/working_forms.h"
#include "platform/terminal/provide_curses.h"
#include "platform/terminal/terminal_keys.h"

namespace qfv::term {
namespace {

using Keys = std::vector<uint16_t>;

// One row of the byte table: the input and the complete list of keys it must give, in order. An
// empty list means that the input is swallowed without producing a key.
struct ByteCase {
  const char* what;
  // A std::string so that a NUL byte can be part of the input. Where a hex digit follows an
  // escape, the literal has to be split, as in "\x1b" "c", or the compiler would read the digit as
  // part of the escape.
  std::string bytes;
  Keys keys;
};

// clang-format off
const ByteCase kByteCases[] = {
    {"F1..F4 (SS3)", "\x1bOP\x1bOQ\x1bOR\x1bOS", {key::kF1, key::kF2, key::kF3, key::kF4}},
    {"F1..F4 (rxvt)", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {key::kF1, key::kF2, key::kF3, key::kF4}},
    {"F1, F5 (Linux console)", "\x1b[[A\x1b[[E", {key::kF1, key::kF5}},
    {"F5..F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {key::kF5, key::kF6, key::kF7, key::kF8, key::kF9, key::kF10}},
    {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::kUp, key::kDown, key::kRight, key::kLeft}},
    {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {key::kUp, key::kDown, key::kRight, key::kLeft}},
    {"Home variants", "\x1b[H\x1b[1~\x1bOH\x1b[7~", {key::kHome, key::kHome, key::kHome, key::kHome}},
    {"End variants", "\x1b[F\x1b[4~\x1bOF\x1b[8~", {key::kEnd, key::kEnd, key::kEnd, key::kEnd}},
    {"PgUp PgDn Ins Del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {key::kPgUp, key::kPgDn, key::kIns, key::kDel}},
    {"Ctrl+Left/Right", "\x1b[1;5D\x1b[1;5C\x1bOd\x1bOc\x1bO5D",
     {key::kCtrlLeft, key::kCtrlRight, key::kCtrlLeft, key::kCtrlRight, key::kCtrlLeft}},
    {"Shift+Right/Left are keypad 6 and 4", "\x1b[1;2C\x1b[1;2D\x1b[c\x1b[d", {'6', '4', '6', '4'}},
    {"Shift+Up is Up", "\x1b[1;2A", {key::kUp}},
    {"modified function keys", "\x1b[1;2P\x1b[15;5~\x1b[21;3~", {0x5400, 0x6200, 0x7100}},
    {"Alt-X Alt-Y Alt-Z Alt-C", "\x1bx\x1by\x1bz\x1b" "c", {0x2D00, 0x1500, 0x2C00, 0x2E00}},
    {"Alt with Shift", "\x1bX", {0x2D00}},
    {"ESC then O alone is Alt-O", "\x1bO", {key::alt('O')}},
    {"lone ESC", "\x1b", {key::kEsc}},
    {"ESC ESC is two keys", "\x1b\x1b", {key::kEsc, key::kEsc}},
    {"ESC then ENTER", "\x1b\r", {key::kEsc, key::kEnter}},
    {"ENTER from CR and LF", "\r\n", {key::kEnter, key::kEnter}},
    {"Backspace from DEL and BS", "\x7f\b", {key::kBackspace, key::kBackspace}},
    {"Ctrl-C is a key", "\x03", {key::kCtrlC}},
    {"plain text and Tab", "a Z\t1", {'a', ' ', 'Z', key::kTab, '1'}},
    {"Shift-Tab, Alt-Backspace", "\x1b[Z\x1b\x7f", {0x0F00, 0x0E00}},
    {"UTF-8 letters become PC characters", "\xc3\xa4\xc3\x9c\xe2\x95\x90", {0x84, 0x9A, 0xCD}},
    {"mixed stream", "ab\x1b[Ac", {'a', 'b', key::kUp, 'c'}},
    // Keys the PC has no code for are dropped without disturbing what follows.
    {"Ctrl+Shift+Left ignored", "\x1b[1;6Da", {'a'}},
    {"unknown tilde key ignored", "\x1b[99~\x1b[24~x", {'x'}},
    {"focus report ignored", "\x1b[I\x1b[O", {}},
    {"device report ignored", "\x1b[?1;2c", {}},
    {"Alt+digit ignored", "\x1b" "1", {}},
    {"unknown SS3 ignored", "\x1bOX", {}},
    {"NUL ignored", std::string("\0", 1), {}},
    {"broken CSI gives way to the next key", "\x1b[1;\x1bOP", {key::kF1}},
    {"symbol without a PC character ignored", "\xe2\x82\xac\xe2\x98\xba", {}},
    {"stray UTF-8 byte ignored", "\x80q", {'q'}},
    {"overlong CSI ignored", "\x1b[" + std::string(40, '1') + "~z", {'z'}},
};
// clang-format on

TEST(TerminalKeys, ByteSequencesGivePcKeyCodes) {
  for (const ByteCase& c : kByteCases) {
    EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.what;
  }
}

// Also covers the letter O, which could begin an SS3 sequence: with nothing after it, it still has
// to come out as Alt-O.
TEST(TerminalKeys, EscapeAndLetterIsAltForEveryLetter) {
  std::set<uint16_t> seen;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    Keys lower = decodeAll(std::string("\x1b") + letter);
    // Subtracting 32 turns a lower-case ASCII letter into its capital; Shift must not change the
    // Alt code, so both x and X give 0x2D00.
    Keys upper = decodeAll(std::string("\x1b") + static_cast<char>(letter - 32));
    ASSERT_EQ(lower.size(), 1u) << letter;
    EXPECT_EQ(lower, upper) << letter;
    // Extended codes keep the low byte 0 and carry the key in the high byte, which sets them apart
    // from plain characters.
    EXPECT_EQ(lower[0] & 0xFF, 0) << letter;  // an extended code
    EXPECT_NE(lower[0], 0) << letter;
    seen.insert(lower[0]);
  }
  // The set drops duplicates, so 26 entries prove that no two letters share a code.
  EXPECT_EQ(seen.size(), 26u);
}

// An ESC may be a key of its own or the start of a sequence, and the bytes alone cannot tell. The
// second argument of decodeBytes decides: true leaves an unfinished prefix incomplete so that more
// input can be awaited, false settles it with what is there.
TEST(TerminalKeys, PrefixWaitsForMoreThenSettles) {
  struct Prefix {
    std::string bytes;
    DecodedKey::Status settled;
    uint16_t key;
  };
  const Prefix prefixes[] = {
      {"\x1b", DecodedKey::kKey, key::kEsc},          {"\x1b[", DecodedKey::kIgnored, 0},
      {"\x1b[1;5", DecodedKey::kIgnored, 0},          {"\x1bO", DecodedKey::kKey, key::alt('O')},
      {"\x1b[[", DecodedKey::kIgnored, 0},            {"\xc3", DecodedKey::kIgnored, 0},
      {"\xe2\x95", DecodedKey::kIgnored, 0},
  };
  for (const Prefix& p : prefixes) {
    EXPECT_EQ(decodeBytes(p.bytes, true).status, DecodedKey::kIncomplete) << p.bytes;
    DecodedKey settled = decodeBytes(p.bytes, false);
    EXPECT_EQ(settled.status, p.settled) << p.bytes;
    EXPECT_EQ(settled.key, p.key) << p.bytes;
    // A settled prefix has to be consumed whole even when it is ignored; otherwise the 1;5 left
    // over from a broken sequence would arrive as typed characters.
    EXPECT_EQ(settled.consumed, p.bytes.size()) << p.bytes;
  }
  // A complete key does not wait, and leaves what follows alone.
  DecodedKey f1 = decodeBytes("\x1bOPrest", true);
  EXPECT_EQ(f1.status, DecodedKey::kKey);
  EXPECT_EQ(f1.key, key::kF1);
  // Three bytes are ESC, O and P; the four letters of "rest" stay for the next call.
  EXPECT_EQ(f1.consumed, 3u);
}

TEST(TerminalKeys, CursesKeyCodes) {
  struct CursesCase {
    int code;
    uint16_t key;
  };
  // Curses numbers modified function keys in steps of twelve: F13 is Shift-F1, F25 is Ctrl-F1 and
  // F49 is Alt-F1. The codes match the byte table, where Ctrl-F5 is 0x5E00 plus four steps of
  // 0x100, or 0x6200. F11 and events that are not keys, such as a resize, give 0.
  const CursesCase cases[] = {
      {KEY_F(1), key::kF1},        {KEY_F(10), key::kF10},     {KEY_F(11), 0},
      {KEY_F(13), 0x5400},         {KEY_F(25), 0x5E00},        {KEY_F(49), 0x6800},
      {KEY_UP, key::kUp},          {KEY_DOWN, key::kDown},     {KEY_LEFT, key::kLeft},
      {KEY_RIGHT, key::kRight},    {KEY_HOME, key::kHome},     {KEY_END, key::kEnd},
      {KEY_PPAGE, key::kPgUp},     {KEY_NPAGE, key::kPgDn},    {KEY_IC, key::kIns},
      {KEY_DC, key::kDel},         {KEY_ENTER, key::kEnter},   {KEY_BACKSPACE, key::kBackspace},
      {KEY_SLEFT, '4'},            {KEY_SRIGHT, '6'},          {KEY_BTAB, 0x0F00},
      {KEY_MOUSE, 0},              {KEY_RESIZE, 0},            {KEY_PRINT, 0},
  };
  for (const CursesCase& c : cases) EXPECT_EQ(pcKeyFromCurses(c.code), c.key) << c.code;
}

TEST(TerminalKeys, ExtendedTerminfoKeyNames) {
  struct NameCase {
    const char* name;
    uint16_t key;
  };
  // The digit at the end of a name is the xterm modifier: 3 for Alt, 5 for Ctrl, 6 for Ctrl with
  // Shift. A name without a digit is the shifted key, so kRIT gives keypad 6 just as KEY_SRIGHT
  // does. An unsupported modifier or a second digit, as in kLFT55, must give 0 and not fall back
  // to the plain arrow.
  const NameCase cases[] = {
      {"kLFT5", key::kCtrlLeft}, {"kRIT5", key::kCtrlRight}, {"kUP5", 0x8D00}, {"kDN3", 0xA000},
      {"kHOM5", 0x7700},         {"kDC", key::kDel},         {"kRIT", '6'},    {"kLFT6", 0},
      {"kxIN", 0},               {"kUP", key::kUp},          {"kLFT55", 0},
  };
  for (const NameCase& c : cases) EXPECT_EQ(pcKeyFromCapability(c.name), c.key) << c.name;
}

}  // namespace
}  // namespace qfv::term
