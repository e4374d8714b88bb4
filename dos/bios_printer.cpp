// Printer status (BIOS 17h) over the printer destinations.
#include "dos/bios.h"
#include "platform/printer.h"

namespace qfv {

void printerStatus(int port, int32_t& flag) { flag = printerReady(port) ? 0 : 1; }

}  // namespace qfv
