// Keyboard and text-screen services.
#include "console/bios.h"
#include "platform/pc.h"

namespace qfv {

void readKey(int32_t& key) {
  // Only the low 16 bits of the target are written.
  uint16_t k = pc().readKey();
  // The upper half stays: 0x12345678 with key 0x0041 becomes 0x12340041.
  key = static_cast<int32_t>((static_cast<uint32_t>(key) & 0xFFFF0000u) | k);
}

int32_t readKey() { return pc().readKey(); }

void keyAvailable(int32_t& flag) { flag = pc().keyAvailable() ? 255 : 0; }
bool keyAvailable() { return pc().keyAvailable(); }
void flushKeyboard() { pc().flushKeyboard(); }

void setCursor(int column, int row) { pc().screen.setCursor(column, row); }

void writeCell(uint8_t ch, uint8_t attr) {
  // Takes the position from the screen's own cursor, so callers place it with setCursor first.
  TextScreen& s = pc().screen;
  s.writeCell(s.cursorColumn(), s.cursorRow(), ch, attr);
}

void clearScreen() {
  pc().screen.clear();
  // Columns and rows count from 0, so this is the top left corner.
  setCursor(0, 0);
}

void setCursorShape(int shape) { pc().screen.setCursorShape(shape); }

void consoleWrite(const std::string& text) { pc().screen.teletype(text); }

// Character 7 is BEL, sent by the same path as text.
void beep() { pc().screen.teletype(7); }

}  // namespace qfv
