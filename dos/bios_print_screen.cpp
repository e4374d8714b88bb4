// Print screen (BIOS 05h): the screen as shown becomes a picture.
#include "dos/bios.h"
#include "platform/dos_drives.h"
#include "platform/printer.h"
#include "platform/screen_image.h"

namespace qfv {

// The screen as shown goes to a picture file in the current directory; a spooler on LPT1
// gets the picture too.
bool printScreen() {
  const auto directory = dosDrives().resolve(".", true);
  if (!directory) return true;
  const std::string path = writeScreenImage(*directory);
  if (!path.empty() && printerDestination(0).kind == PrinterDestination::Kind::kSpooler)
    return sendFileToPrinter(0, path);
  return true;
}

}  // namespace qfv
