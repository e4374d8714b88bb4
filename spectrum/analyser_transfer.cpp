/*
 * Runs a whole reception for each analyser kind: it sets up the serial port, reports progress
 * through the callbacks, calls the matching receiver and turns its flag into a ReceptionOutcome.
 * The ND and ICA runs initialise the port once and then set a time-out count. The IMA run asks for
 * the sector first, repeats the initialisation until the analyser answers, and sends the dump
 * command before it reads.
 */
#include "spectrum/analyser_transfer.h"

#include <string>

#include "dos/bios.h"

namespace qfv {

namespace {

constexpr int32_t kReceiveWord = 0x0200;
constexpr int32_t kSendWord = 0x0100;
constexpr int kNdTimeoutCount = 30;
constexpr int kIcaTimeoutCount = 5;

void initialise(int port, int32_t initWord) {
  // The initialise function is 00h whatever the option's high byte holds.
  int32_t word = initWord & 0xFF;
  serialBios(port, word);
}

// Initialises the port until the analyser answers; false when the user gives up.
bool waitForImaReady(int port, int32_t initWord, const TransferCallbacks& cb) {
  for (;;) {
    cb.notice(TransferNotice::kImaTrying);
    initialise(port, initWord);
    resetCom1ModemControl();
    int32_t word = kReceiveWord;
    serialBios(port, word);
    resetCom1ModemControl();
    // The high byte of the returned word is the BIOS status, so 0041h is an 'A' without error,
    // while a time-out sets bit 15 and leads to the question.
    if (word <= 0x100) return true;
    if (!cb.ask(TransferQuestion::kImaNotReady)) return false;
  }
}

// Sends the dump command; false when a character cannot be sent.
bool sendImaCommand(int port, int32_t sector, const TransferCallbacks& cb) {
  const std::string command = std::string(sector == 1 ? "DC000,CFFF" : "DD000,DFFF") + "\r";
  for (char ch : command) {
    // Function number in the high byte, character in the low one: 'D' goes out as 0144h.
    int32_t word = kSendWord + static_cast<unsigned char>(ch);
    serialBios(port, word);
    resetCom1ModemControl();
    receiveChar(port, cb);  // the analyser's echo
    // This tests the status of the send, not of the echo. The echo is read first and its value
    // dropped, so a missing echo alone does not fail the command.
    if (word >= 0x7FFF) return false;
  }
  return true;
}

}  // namespace

ReceptionOutcome runNdReception(SpectrumData& sp, int port, int32_t initWord, const NdCodes& codes,
                                int32_t zeroChannel, const TransferCallbacks& cb) {
  cb.notice(TransferNotice::kNdFormat);
  initialise(port, initWord);
  setSerialTimeout(port, kNdTimeoutCount);
  cb.notice(TransferNotice::kNdPortReady);
  bool failed = false;
  receiveNd(sp, port, zeroChannel, codes, cb, failed);
  return failed ? ReceptionOutcome::kFailed : ReceptionOutcome::kReceived;
}

ReceptionOutcome runImaReception(SpectrumData& sp, int port, int32_t initWord, const TransferCallbacks& cb) {
  cb.notice(TransferNotice::kImaFormat);
  int32_t sector = cb.imaSector();
  if (!waitForImaReady(port, initWord, cb)) return ReceptionOutcome::kFailed;
  cb.notice(TransferNotice::kImaStarted);
  if (!sendImaCommand(port, sector, cb)) {
    cb.ask(TransferQuestion::kImaSendFailed);
    return ReceptionOutcome::kFailed;
  }
  bool failed = false;
  receiveIma(sp, port, sector, failed, cb);
  if (!failed) return ReceptionOutcome::kReceived;
  cb.ask(TransferQuestion::kImaInputError);
  return ReceptionOutcome::kInputError;
}

ReceptionOutcome runIcaReception(SpectrumData& sp, int port, int32_t initWord, const TransferCallbacks& cb) {
  cb.notice(TransferNotice::kIcaFormat);
  initialise(port, initWord);
  setSerialTimeout(port, kIcaTimeoutCount);
  bool stopped = false;
  receiveIca(sp, port, stopped, cb);
  return stopped ? ReceptionOutcome::kFailed : ReceptionOutcome::kReceived;
}

}  // namespace qfv
