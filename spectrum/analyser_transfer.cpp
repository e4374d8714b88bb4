#include "spectrum/analyser_transfer.h"

#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "core/state.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int32_t kReceiveWord = 0x0200;
constexpr int32_t kSendWord = 0x0100;
constexpr int kNdTimeoutCount = 30;
constexpr int kIcaTimeoutCount = 5;
constexpr int kMessageRowsBlank = 190;  // rows 22 to 24 from column 2

void writeAt(int column, int row, const std::string& text) {
  io::console().closeRecord();
  setCursor(column, row);
  consoleWrite(text);
}

void record(const std::string& text, bool advance = true) {
  io::writeRecord(consoleUnits.outputUnit, text, advance);
}

void initialise(int port, int32_t initWord) {
  // The initialise function is 00h whatever the option's high byte holds.
  int32_t word = initWord & 0xFF;
  serialBios(port, word);
}

int32_t askImaSector() {
  for (;;) {
    io::console().closeRecord();
    setCursor(2, 13);
    record("   Type IMA memory sector (1 or 2):", false);
    int32_t key = readKey();
    if (key == '1' || key == '2') {
      record(std::string(1, static_cast<char>(key)), false);
      io::console().closeRecord();
      return key - '0';
    }
  }
}

// Initialises the port until the analyser answers; false when the user gives up with ESC.
bool waitForImaReady(int port, int32_t initWord) {
  for (;;) {
    writeAt(2, 22, std::string(kMessageRowsBlank, ' '));
    initialise(port, initWord);
    resetCom1ModemControl();
    int32_t word = kReceiveWord;
    serialBios(port, word);
    resetCom1ModemControl();
    if (word <= 0x100) return true;
    writeAt(2, 22, " MCA not ready error. Type A(ssign):L=2,C=1 in MONITOR");
    writeAt(2, 24, " Any key to continue");
    if (readKey() == 27) return false;
  }
}

// Sends the dump command; false when a character cannot be sent.
bool sendImaCommand(int port, int32_t sector) {
  const std::string command = std::string(sector == 1 ? "DC000,CFFF" : "DD000,DFFF") + "\r";
  for (char ch : command) {
    int32_t word = kSendWord + static_cast<unsigned char>(ch);
    serialBios(port, word);
    resetCom1ModemControl();
    receiveChar(port);  // the analyser's echo
    if (word >= 0x7FFF) return false;
  }
  return true;
}

}  // namespace

ReceptionOutcome runNdReception(int port, int32_t initWord, const NdCodes& codes, int32_t zeroChannel) {
  record(" FORMAT: ND");
  initialise(port, initWord);
  setSerialTimeout(port, kNdTimeoutCount);
  writeAt(1, 23, " COM PORT" + io::formatI(port + 1, 1) + " is initialized for reading");
  bool failed = false;
  receiveNd(port, zeroChannel, codes, failed);
  return failed ? ReceptionOutcome::kFailed : ReceptionOutcome::kReceived;
}

ReceptionOutcome runImaReception(int port, int32_t initWord) {
  record(" FORMAT: IMA");
  int32_t sector = askImaSector();
  if (!waitForImaReady(port, initWord)) return ReceptionOutcome::kFailed;
  consoleWrite(" Spectrum transfer started                       ");
  if (!sendImaCommand(port, sector)) {
    io::console().closeRecord();
    record("   Unable to send char over COMMO line");
    anyKeyToContinue();
    io::console().closeRecord();
    return ReceptionOutcome::kFailed;
  }
  bool failed = false;
  receiveIma(port, sector, failed);
  if (!failed) return ReceptionOutcome::kReceived;
  io::console().closeRecord();
  record(" " + std::string("   COMMO line input error"));
  anyKeyToContinue();
  io::console().closeRecord();
  return ReceptionOutcome::kInputError;
}

ReceptionOutcome runIcaReception(int port, int32_t initWord) {
  record(" FORMAT: ICA");
  initialise(port, initWord);
  setSerialTimeout(port, kIcaTimeoutCount);
  bool stopped = false;
  receiveIca(port, stopped);
  return stopped ? ReceptionOutcome::kFailed : ReceptionOutcome::kReceived;
}

}  // namespace qfv
