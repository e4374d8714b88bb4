#include "dialogs/dialog_text.h"
#include "dialogs/working_forms.h"

#include <string>

#include "console/bios.h"
#include "program/profile.h"
#include "io/unit.h"
#include "state/state.h"

namespace qfv {

namespace {

constexpr uint8_t kTextAttr = 0x07;

}  // namespace

bool readIntegerAnswer(int width, int32_t& value) {
  std::string line;
  if (!io::readRecord(consoleUnits.inputUnit, line)) return false;
  return readIntegerField(line, width, value);
}

void writeTextAt(int column, int row, std::string_view text) {
  int c = column;
  for (unsigned char ch : text) {
    if (c >= 80) break;
    setCursor(c++, row);
    writeCell(ch, kTextAttr);
  }
  setCursor(c < 80 ? c : 79, row);
  io::console().closeRecord();
}

void blankRow(int row) { writeTextAt(0, row, std::string(80, ' ')); }

void writeTextAtCursor(int column, int row, std::string_view text) {
  io::console().closeRecord();
  setCursor(column, row);
  consoleWrite(std::string(text));
}

void soundRefusal() { io::writeRecord(consoleUnits.outputUnit, " \a"); }

}  // namespace qfv
