// The EGA colour dialog: option 20 edited one hexadecimal digit at a time.
#include <string>

#include "app/commands.h"
#include "core/profile.h"
#include "io/unit.h"

namespace qfv {

void editEgaColours(int32_t& colourCode) {
  static constexpr const char* kLabels[5] = {"Cursorcolor       : ", "Scale-color       : ",
                                             "Frame-color       : ", "Fitcurvecolor     : ",
                                             "Spectrumcolor     : "};
  auto out = [](const std::string& record, bool advance = true) {
    io::writeRecord(consoleUnits.outputUnit, record, advance);
  };
  out(" \xC6" + std::string(71, '\xCD') + "\xB5");
  out(" ");
  out("    displaycolors for EGA - Grafics : ");
  out(" ");
  out("    enter new colorvalues return keep \".\" to  escape ");
  out(" ");
  // Digit arithmetic on the unsigned word keeps the digits above the fifth as they are.
  const uint32_t old = static_cast<uint32_t>(colourCode);
  uint32_t code = old;
  for (int i = 0; i < 5; ++i) {
    uint32_t weight = 1u << (4 * i);
    uint32_t digit = (old >> (4 * i)) & 15u;
    out("    enter " + std::string(2, ' ') + kLabels[i] + formatInt(digit, 4) + ": ", false);
    int32_t v = 0;
    if (!readIntegerAnswer(2, v)) return;
    if (v != 0) code = code - digit * weight + static_cast<uint32_t>(v) * weight;
  }
  colourCode = static_cast<int32_t>(code);
}

}  // namespace qfv
