#pragma once
// The three receptions as the transfer command runs them: the port set-up and the messages
// around each receiver.
#include <cstdint>

#include "spectrum/analyser_protocols.h"

namespace qfv {

enum class ReceptionOutcome {
  kReceived,       // the counts are in spectrum.counts
  kInputError,     // IMA: the dump broke off; the channels received so far are kept
  kFailed,         // nothing to keep
};

// initWord: the initialise call's word (option 6).
ReceptionOutcome runNdReception(int port, int32_t initWord, const NdCodes& codes, int32_t zeroChannel);
ReceptionOutcome runImaReception(int port, int32_t initWord);
ReceptionOutcome runIcaReception(int port, int32_t initWord);

}  // namespace qfv
