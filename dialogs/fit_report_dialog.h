#pragma once
// FIT "F6: REPORT": the report of the working session routed to the screen, a printer or the
// open report file.
namespace qfv {

// device 0 screen, 1 LPT1, 2 LPT2, 3 the open report file (unit 3); -1 and -2 are the
// printers too, and anything else the screen.
void writeFitReport(int device);

}  // namespace qfv
