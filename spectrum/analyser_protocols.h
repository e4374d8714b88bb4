#pragma once
// The line protocols of the three analyser kinds, over the BIOS serial calls. The receivers
// write into the spectrum's counts (cleared by the caller) and may lower its channelCount.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "state/state.h"

namespace qfv {

// The six ND framing codes, two decimal digits each of options 7 and 8.
struct NdCodes {
  int32_t ndg = 9;    // characters per value
  int32_t nbl1 = 12;  // ignored completely
  int32_t nbl2 = 0;   // start code; inside a line it abandons the line
  int32_t lid = 58;   // line identifier
  int32_t eor = 0;    // ends a value early
  int32_t icr = 13;   // line end
  bool operator==(const NdCodes&) const = default;
};
NdCodes decodeNdCodes(int32_t option7, int32_t option8);

// What a transfer reports while it runs.
enum class TransferNotice {
  kTimeout,          // a character did not come in time
  kNdFormat,         // the ND reception begins
  kNdPortReady,      // the port is set up for the ND reception
  kImaFormat,        // the IMA reception begins
  kImaTrying,        // the port is initialised again for the IMA analyser
  kImaStarted,       // the IMA analyser answered; the dump command goes out
  kIcaFormat,        // the ICA reception begins
  kIcaWaiting,       // the ICA wait for the stream's first colon goes on
  kIcaStarted,       // the ICA stream is being read
};
// What a transfer asks; the answer is true for yes (or: go on).
enum class TransferQuestion {
  kBadPort,               // acknowledged: only COM1 and COM2 exist
  kRestartAfterTimeout,   // ND: start again from channel 1?
  kRestartAfterLineError, // ND: start again from channel 1?
  kLineStatusError,       // ICA: acknowledged
  kImaNotReady,           // try again (false: give up)
  kImaSendFailed,         // acknowledged
  kImaInputError,         // acknowledged
};
// The dialog's side of a transfer; every member must be set.
struct TransferCallbacks {
  std::function<void(TransferNotice)> notice;
  std::function<bool(TransferQuestion)> ask;
  // The IMA memory sector, 1 or 2.
  std::function<int32_t()> imaSector;
  // Polled while the ICA reception waits: true when the user stops it.
  std::function<bool()> stopRequested;
  // After a failed write: another name (DOS path), or none to leave the spectrum unsaved.
  std::function<std::optional<std::string>()> newFileName;
};

// A character 0..255, -1 on a time-out (after its notice), -2 on a line-status error.
int32_t receiveChar(int port, const TransferCallbacks& cb);
// zeroChannel: the channel set to 0.0 once received (only within 1..channelCount).
void receiveNd(SpectrumData& sp, int port, int32_t zeroChannel, const NdCodes& c, const TransferCallbacks& cb,
               bool& failed);
// sector: 1 (C000 hex) or 2 (D000 hex), as the dump says.
void receiveIma(SpectrumData& sp, int port, int32_t& sector, bool& failed, const TransferCallbacks& cb);
// stopped: the user ended the wait, or a line-status error ended the transfer.
void receiveIca(SpectrumData& sp, int port, bool& stopped, const TransferCallbacks& cb);
// 0..15 for 0-9 and A-F (capitals only), -1 for anything else.
int32_t hexDigitValue(int32_t c);

}  // namespace qfv
