#pragma once
// The DOS and BIOS services of the drives, printers, serial ports and graphics, over the
// virtual PC: what the engine's operations may use. The keyboard and the text screen are the
// console's (console/bios.h).
#include <cstdint>
#include <string>

namespace qfv {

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
