#pragma once
// The program's DOS and BIOS services, over the virtual PC. Everything above this layer
// talks to the keyboard, the screen, the drives and the devices only through these calls:
// the keyboard and the text screen here, the rest in dos/bios.h.
#include <cstdint>
#include <string>

#include "dos/bios.h"

namespace qfv {

// Keyboard (DOS 07h, 0Bh, 0Ch).
void readKey(int32_t& key);
int32_t readKey();
void keyAvailable(int32_t& flag);  // 255 when a key waits, else 0
bool keyAvailable();
void flushKeyboard();

// Text screen (BIOS 10h).
void setCursor(int column, int row);
void writeCell(uint8_t ch, uint8_t attr);  // at the cursor, which does not move
void clearScreen();
void setCursorShape(int shape);
// Teletype output of raw characters at the cursor (the console driver, no record logic).
void consoleWrite(const std::string& text);
void beep();

}  // namespace qfv
