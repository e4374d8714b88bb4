#pragma once
// The line protocols of the three analyser kinds, over the BIOS serial calls. The receivers
// write into spectrum.counts (cleared by the caller) and may lower spectrum.channelCount.
#include <cstdint>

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

// A character 0..255, -1 on a time-out (after its message), -2 on a line-status error.
int32_t receiveChar(int port);
// zeroChannel: the channel set to 0.0 once received (only within 1..channelCount).
void receiveNd(int port, int32_t zeroChannel, int32_t ndg, int32_t lid, int32_t eor, int32_t icr,
               int32_t nbl1, int32_t nbl2, bool& failed);
inline void receiveNd(int port, int32_t zeroChannel, const NdCodes& c, bool& failed) {
  receiveNd(port, zeroChannel, c.ndg, c.lid, c.eor, c.icr, c.nbl1, c.nbl2, failed);
}
// sector: 1 (C000 hex) or 2 (D000 hex), as the dump says.
void receiveIma(int port, int32_t& sector, bool& failed);
// stopped: a key ended the wait, or a line-status error ended the transfer.
void receiveIca(int port, bool& stopped);
// 0..15 for 0-9 and A-F (capitals only), -1 for anything else.
int32_t hexDigitValue(int32_t c);

}  // namespace qfv
