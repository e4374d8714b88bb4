#pragma once
// The screen as it is shown, as a picture: a graphics mode at its resolution in its colours,
// the text screen in 8 x 16 cells in the colours of the attributes.
#include <string>

#include "platform/png_writer.h"

namespace qfv {

RgbImage screenImage();
// Writes the screen as SCREENnn.PNG (01, 02, ... the first name not taken) in the host
// directory. Returns the file's path, or "" when it could not be written.
std::string writeScreenImage(const std::string& hostDirectory);

}  // namespace qfv
