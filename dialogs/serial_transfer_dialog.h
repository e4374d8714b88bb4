#pragma once
// TRANSFER "F2: SPECTRUM via COM": the output name, title, channel count and analyser asked on
// the console; the reception's notices and questions shown there.
#include "spectrum/analyser_protocols.h"

namespace qfv {

// failed: the user gave up at the file-name prompt, or the transfer failed; the current
// spectrum is then kept as it was, except after a broken IMA dump, whose channels received
// so far become the spectrum and are written.
void transferFromAnalyser(bool& failed);

// The reception's notices and questions answered on the console (port: 0 COM1, 1 COM2).
TransferCallbacks consoleTransferCallbacks(int port);

}  // namespace qfv
