#pragma once
// The three receptions as the transfer command runs them: the port set-up and the notices
// and questions around each receiver.
#include <cstdint>

#include "state/state.h"
#include "spectrum/analyser_protocols.h"

namespace qfv {

enum class ReceptionOutcome {
  kReceived,       // the counts are in the spectrum
  kInputError,     // IMA: the dump broke off; the channels received so far are kept
  kFailed,         // nothing to keep
};

// initWord: the initialise call's word (option 6).
ReceptionOutcome runNdReception(SpectrumData& sp, int port, int32_t initWord, const NdCodes& codes,
                                int32_t zeroChannel, const TransferCallbacks& cb);
ReceptionOutcome runImaReception(SpectrumData& sp, int port, int32_t initWord, const TransferCallbacks& cb);
ReceptionOutcome runIcaReception(SpectrumData& sp, int port, int32_t initWord, const TransferCallbacks& cb);

}  // namespace qfv
