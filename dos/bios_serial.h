#pragma once
// The end of a serial session: the BIOS calls of console/bios.h open a port's device at its
// first initialise; this closes the devices again (the time-out counts stay as set).
namespace qfv {

void closeSerialPorts();

}  // namespace qfv
