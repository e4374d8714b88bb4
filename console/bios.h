#pragma once
// The program's DOS and BIOS services, over the virtual PC. Everything above this layer
// talks to the keyboard, the screen, the drives and the devices only through these calls.
#include <cstdint>
#include <string>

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

// Drives and directories (DOS 0Eh, 19h, 3Bh, 43h, 47h), over the DOS-name layer.
bool fileExists(int length, const char* name);
void selectDrive(int32_t& drive);
bool changeDirectory(int length, const char* path);
void getCurrentDirectory(char buffer[64]);
void getCurrentDrive(int32_t& drive);

// Printers (BIOS 17h) and screen print (BIOS 05h).
void printerStatus(int port, int32_t& flag);
// False when a spooler on LPT1 did not take the picture (it failed or ran past its time).
bool printScreen();

// Serial ports (BIOS 14h) and the BIOS data area words for them.
void serialBios(int port, int32_t& word);
void setSerialTimeout(int port, int value);
void resetCom1ModemControl();

// Graphics (BIOS 10h 00h, 0Ch; the Hercules card).
void setVideoMode(int modeByte, int colour);
void clearHerculesPage();
void plotPoint(int x, int y, int colour);
void drawGraphicsChar(int column, int row, int character);

}  // namespace qfv
