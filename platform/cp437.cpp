#include "platform/cp437.h"

namespace qfv {

uint8_t unicodeToCp437(char32_t ch) {
  if (ch < 0x80) return 0;
  for (int code = 0x80; code < 0xFF; ++code) {
    if (kCp437[code] == ch) return static_cast<uint8_t>(code);
  }
  return 0;
}

char asciiFallback(uint8_t code) {
  if (code >= 0x20 && code < 0x7F) return static_cast<char>(code);
  switch (code) {
    case 0x10: case 0x1A: return '>';
    case 0x11: case 0x1B: return '<';
    case 0x18: case 0x1E: return '^';
    case 0x19: case 0x1F: return 'v';
    case 0x12: case 0x17: case 0x1D: return '|';
    case 0x07: case 0x09: case 0xF9: case 0xFA: return '.';
    case 0xB3: case 0xBA: return '|';
    case 0xC4: return '-';
    case 0xCD: return '=';
    case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
    case 0xFE: return '#';
    case 0x00: case 0xFF: return ' ';
    default: break;
  }
  if (code >= 0xB4 && code <= 0xDA) return '+';  // corners, tees and crosses
  return '?';
}

namespace {
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
}  // namespace

std::string cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Line ends stay line ends; every other code is its glyph.
    if (c == '\n' || c == '\r' || c == '\t') out.push_back(static_cast<char>(c));
    else appendUtf8(out, kCp437[c]);
  }
  return out;
}

}  // namespace qfv
