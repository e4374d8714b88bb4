// The EGA colour dialog: option 20 edited one hexadecimal digit at a time, "." to escape.
#include <string>

#include "dialogs/menu_commands.h"
#include "dialogs/working_forms.h"
#include "program/ega_colours.h"
#include "program/profile.h"
#include "dialogs/dialog_text.h"
#include "io/unit.h"

namespace qfv {

void editEgaColours(int32_t& colourCode) {
  static constexpr const char* kLabels[kEgaColourCount] = {"Cursorcolor       : ", "Scale-color       : ",
                                                           "Frame-color       : ", "Fitcurvecolor     : ",
                                                           "Spectrumcolor     : "};
  const int outputUnit = workingSession.consoleUnits.outputUnit;
  auto out = [outputUnit](const std::string& record, bool advance = true) {
    io::writeRecord(outputUnit, record, advance);
  };
  out(" \xC6" + std::string(71, '\xCD') + "\xB5");
  out(" ");
  out("    displaycolors for EGA - Grafics : ");
  out(" ");
  out("    enter new colorvalues return keep \".\" to  escape ");
  out(" ");
  EgaColoursRequest request;
  for (int i = 0; i < kEgaColourCount; ++i) {
    out("    enter " + std::string(2, ' ') + kLabels[i] + formatInt(egaColourDigit(colourCode, i), 4) + ": ", false);
    if (!readIntegerAnswer(2, request.answers[static_cast<size_t>(i)])) return;
  }
  colourCode = composeEgaColours(colourCode, request).code;
}

}  // namespace qfv
