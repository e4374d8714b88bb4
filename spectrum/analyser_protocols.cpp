#include "spectrum/analyser_protocols.h"

#include <algorithm>
#include <string>

#include "dos/bios.h"

namespace qfv {

namespace {

constexpr int32_t kTimeout = -1;
constexpr int32_t kLineError = -2;
constexpr int32_t kReceiveWord = 0x0200;
constexpr int32_t kImaChannels = 1024;
constexpr int32_t kImaLineStep = 8;  // address units per dump line: two 4-byte words

float& countAt(SpectrumData& sp, int32_t channel) { return sp.counts[static_cast<size_t>(channel - 1)]; }

int32_t wantedChannels(const SpectrumData& sp) { return std::clamp(sp.channelCount, 0, kMaxChannels); }

// One pass of the ND reception from the restart point: 0 when every wanted channel has
// arrived, else the negative result that stopped it. k: the channels stored.
int32_t ndPass(SpectrumData& sp, int port, int32_t zeroChannel, const NdCodes& code, int32_t wanted, int32_t& k,
               const TransferCallbacks& cb) {
  int32_t c = 0;
  k = 0;
  if (code.nbl2 != 0) {
    do {
      if ((c = receiveChar(port, cb)) < 0) return c;
    } while (c != code.nbl2);
  }
  for (;;) {  // line start
    bool newline = false;
    if (k >= wanted) return 0;
    do {
      if ((c = receiveChar(port, cb)) < 0) return c;
    } while (c != code.lid);
    bool lineDone = false;
    while (!lineDone) {  // value start
      float value = 0.0f;
      int32_t digits = 0;
      for (;;) {
        if ((c = receiveChar(port, cb)) < 0) return c;
        if (c == code.nbl1) continue;
        if (c == code.nbl2) {
          lineDone = true;
          break;
        }
        if (c == code.icr) newline = true;
        ++digits;
        const bool complete = digits == code.ndg || c == code.eor;
        // Blanks and framing characters count towards the width but add no digit.
        if (c != code.eor && c != code.lid && c != code.icr && c != ' ') value = value * 10.0f + static_cast<float>(c - 48);
        if (complete) {
          ++k;
          countAt(sp, k) = value;
          if (k == wanted) return 0;
          lineDone = newline;
          break;
        }
        if (zeroChannel >= 1 && zeroChannel == k) countAt(sp, k) = 0.0f;
        if (newline) {
          lineDone = true;
          break;
        }
      }
    }
  }
}

// Reads up to the next colon, keeping channel k at 0.0; the negative result that ended it, or 0.
int32_t skipToColon(SpectrumData& sp, int port, int32_t k, const TransferCallbacks& cb) {
  for (;;) {
    countAt(sp, k) = 0.0f;
    int32_t c = receiveChar(port, cb);
    if (c < 0) return c;
    if (c == ':') return 0;
  }
}

// The ICA wait for the first colon; false when the user stopped it.
bool icaWaitForStart(int port, const TransferCallbacks& cb) {
  bool first = true;
  int32_t c = receiveChar(port, cb);
  // The first character is dropped unless it already opens the stream.
  bool pending = c == ':';
  for (;;) {
    if (!pending) {
      cb.notice(TransferNotice::kIcaWaiting);
      c = receiveChar(port, cb);
    }
    pending = false;
    for (;;) {
      if (cb.stopRequested()) return false;
      if (c == kTimeout && first) {
        c = receiveChar(port, cb);
        continue;
      }
      break;
    }
    cb.notice(TransferNotice::kIcaWaiting);
    if (first) {
      cb.notice(TransferNotice::kIcaStarted);
      first = false;
    }
    if (c == ':') return true;
  }
}

// The IMA dump after its command; false on any fault. k: the channels stored.
bool imaDump(SpectrumData& sp, int port, int32_t& sector, int32_t& k, const TransferCallbacks& cb) {
  int32_t c = 0;
  do {
    if ((c = receiveChar(port, cb)) < 0) return false;
  } while (c != 'C' && c != 'D');
  sector = c == 'C' ? 1 : 2;
  const int32_t base = c == 'C' ? 0xC000 : 0xD000;
  int32_t expected = base;
  for (;;) {
    int32_t address = 0;
    for (int i = 0; i < 4; ++i) {
      if (i > 0) c = receiveChar(port, cb);
      int32_t h = hexDigitValue(c);
      if (h < 0) return false;
      address = address * 16 + h;
    }
    if (address != expected) return false;
    int32_t m = 0;
    float value = 0.0f;
    for (;;) {
      c = receiveChar(port, cb);
      if (c == ' ') continue;
      if (c == '\r') break;
      int32_t h = hexDigitValue(c);
      if (h < 0) return false;
      // Only the last six digits (24 bits) of a word are the count.
      if (++m <= 2) h = 0;
      value = value * 16.0f + static_cast<float>(h);
      if (m == 8) {
        countAt(sp, ++k) = value;
        if (k == kImaChannels) return true;
        m = 0;
        value = 0.0f;
      }
    }
    expected += kImaLineStep;
    receiveChar(port, cb);  // the line feed
    if (4 * k != expected - base) return false;
    c = receiveChar(port, cb);
  }
}

}  // namespace

NdCodes decodeNdCodes(int32_t option7, int32_t option8) {
  NdCodes c;
  c.ndg = option7 / 10000;
  c.nbl1 = (option7 % 10000) / 100;
  c.nbl2 = option7 % 100;
  c.lid = option8 / 10000;
  c.eor = (option8 % 10000) / 100;
  c.icr = option8 % 100;
  return c;
}

int32_t receiveChar(int port, const TransferCallbacks& cb) {
  int32_t word = kReceiveWord;
  serialBios(port, word);
  resetCom1ModemControl();
  if (word > 0x7FFF) {
    cb.notice(TransferNotice::kTimeout);
    return kTimeout;
  }
  if (word >= 0x100) return kLineError;
  return word & 0xFF;
}

void receiveNd(SpectrumData& sp, int port, int32_t zeroChannel, const NdCodes& code, const TransferCallbacks& cb,
               bool& failed) {
  if (port != 0 && port != 1) {
    cb.ask(TransferQuestion::kBadPort);
    failed = true;
    return;
  }
  failed = false;
  if (sp.channelCount > kMaxChannels) sp.channelCount = kMaxChannels;
  const int32_t wanted = wantedChannels(sp);
  // Outside 1..channelCount the zero channel zeroes nothing.
  const int32_t zero = zeroChannel >= 1 && zeroChannel <= wanted ? zeroChannel : 0;
  for (;;) {
    int32_t k = 0;
    int32_t result = ndPass(sp, port, zero, code, wanted, k, cb);
    if (result < 0) {
      if (cb.ask(result == kTimeout ? TransferQuestion::kRestartAfterTimeout : TransferQuestion::kRestartAfterLineError))
        continue;
      if (result != kTimeout) {
        failed = true;
        return;
      }
      sp.channelCount = k;
    }
    // The zero channel is forced to 0.0 even when it was the last value to arrive.
    if (zero >= 1 && zero <= k) countAt(sp, zero) = 0.0f;
    return;
  }
}

void receiveIma(SpectrumData& sp, int port, int32_t& sector, bool& failed, const TransferCallbacks& cb) {
  int32_t k = 0;
  failed = !imaDump(sp, port, sector, k, cb);
  if (sp.channelCount > k) sp.channelCount = k;
}

void receiveIca(SpectrumData& sp, int port, bool& stopped, const TransferCallbacks& cb) {
  stopped = false;
  if (!icaWaitForStart(port, cb)) {
    stopped = true;
    return;
  }
  const int32_t wanted = wantedChannels(sp);
  int32_t k = 1;
  while (k <= wanted) {
    int32_t c = receiveChar(port, cb);
    if (c >= '0' && c <= '9') {
      countAt(sp, k) = countAt(sp, k) * 10.0f + static_cast<float>(c - '0');
      continue;
    }
    if (c >= 0 && c != ':') c = skipToColon(sp, port, k, cb);
    if (c == kLineError) {
      cb.ask(TransferQuestion::kLineStatusError);
      stopped = true;
      return;
    }
    if (c == kTimeout) {
      sp.channelCount = k;
      return;
    }
    ++k;
  }
}

int32_t hexDigitValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace qfv
