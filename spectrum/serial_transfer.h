#pragma once
// TRANSFER "F2: SPECTRUM via COM": a spectrum from an analyser on COM1 or COM2, kept as the
// current spectrum and written to a spectrum file at once.
#include <cstdint>
#include <string>

#include "state/state.h"
#include "spectrum/analyser_protocols.h"

namespace qfv {

enum class AnalyserKind { kNd, kIma, kIca };

// The answers of the transfer dialog: the output name (with the extension of option 4), the
// title, the channels wanted (1..1024) and the analyser.
struct SerialTransferRequest {
  FileName fileName;
  Title title;
  int32_t channelCount = 0;
  AnalyserKind kind = AnalyserKind::kNd;
};
enum class SerialTransferStatus {
  kReceived,    // the spectrum is the received one
  kInputError,  // IMA dump broken off: the channels received so far are the spectrum
  kFailed,      // nothing received: the spectrum is kept as it was
};
struct SerialTransferOutcome {
  SerialTransferStatus status = SerialTransferStatus::kReceived;
  bool saved = false;   // the received spectrum was written as fileName in spectrumDir
  std::string message;  // shown after the transfer when the spectrum was left unsaved
};

// port: 0 COM1, 1 COM2. The options 6 to 9 of the session's profile set up the reception;
// the file takes the format of option 4. The port's time-out count is 1 afterwards.
SerialTransferOutcome receiveSpectrum(Session& s, int port, const SerialTransferRequest& r,
                                      const TransferCallbacks& cb);

}  // namespace qfv
