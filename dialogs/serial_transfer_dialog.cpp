// The transfer dialog: output name, title, channel count and format; the reception's
// messages and questions; the new name when the file cannot be written.
#include "dialogs/serial_transfer_dialog.h"
#include "dialogs/working_forms.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "dos/open_file.h"
#include "console/widgets.h"
#include "state/state.h"
#include "io/format.h"
#include "io/unit.h"
#include "spectrum/serial_transfer.h"

namespace qfv {

namespace {

constexpr int kSpectrumUnit = 3;
// The extension's four characters must fit behind the name in its 64 columns.
constexpr size_t kMaxNameLength = FileName::size() - 4;
constexpr int kTitleLength = 72;
constexpr int kEditBuffer = 80;
constexpr int kMessageRowsBlank = 190;  // rows 22 to 24 from column 2

void writeAt(int column, int row, const std::string& text) {
  io::console().closeRecord();
  setCursor(column, row);
  consoleWrite(text);
}

void record(const std::string& text, bool advance = true) {
  io::writeRecord(consoleUnits.outputUnit, text, advance);
}

bool isYes(int32_t key) { return key == 'Y' || key == 'y'; }

bool asciiOutput() { return profile.option(Option::kSpectrumFormat) == 1; }

const char* formOf(bool ascii) { return ascii ? "FORMATTED" : "UNFORMATTED"; }

// The file-name prompt; false when the user escapes with a blank line or ESC.
bool askFileName(FileName& fileName) {
  for (;;) {
    clearScreen();
    writeAt(2, 2, " O/P spectrum-filename (ENTER to escape):");
    std::string line;
    if (!io::readRecord(consoleUnits.inputUnit, line)) continue;
    if (!line.empty() && line[0] == 27) return false;
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    std::string name = line.substr(start);
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.size() > kMaxNameLength) continue;
    fileName = name;
    return true;
  }
}

// Puts the extension of the output format at the name's first dot (or its end); false when
// the user keeps a typed extension.
bool applyExtension(FileName& fileName) {
  const std::string name = fileName.str();
  const size_t dot = name.find('.');
  const size_t blank = name.find(' ');
  const bool hasDot = dot != std::string::npos && (blank == std::string::npos || dot < blank);
  if (hasDot) {
    clearScreen();
    record(" Do not use .EXT. It is generated acc. file format.");
    record(" Y(es) to cut off current extension:", false);
    if (!isYes(readKey())) {
      record(" N");
      return false;
    }
    record(" Y");
  }
  const std::string extension = asciiOutput() ? ".ASC" : ".UNF";
  const size_t p = hasDot ? dot : blank;
  for (size_t i = 0; i < extension.size() && p + i < FileName::size(); ++i) fileName[p + i] = extension[i];
  // The rest of a longer typed extension would otherwise stay behind the generated one.
  for (size_t i = p + extension.size(); i < FileName::size(); ++i) fileName[i] = ' ';
  return true;
}

// False when the file exists and the user does not want it replaced.
bool overwriteConfirmed(const FileName& fileName) {
  bool missing = false;
  openInDirectory(profile.spectrumDir, fileName, missing, kSpectrumUnit, formOf(asciiOutput()), "OLD");
  if (missing) return true;
  io::close(kSpectrumUnit);
  clearScreen();
  writeAt(1, 1, " \a File exists:" + fileName.str());
  record(" Yes to overwrite:", false);
  if (!isYes(readKey())) return false;
  record(" Y", false);
  io::console().closeRecord();
  return true;
}

void askTitle(Title& title) {
  record(" Enter Sprectrum title (<72 chars ):");
  record(" <- -> End Home Ins B_Space/Del Esc to abort Return to accept ");
  char text[kEditBuffer];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, title.c.data(), Title::size());
  int result = 0;
  editLine(4, 6, text, kTitleLength, 0, result);
  if (result == 0) title = std::string_view(text, Title::size());
}

// The number of channels asked for, at most 1024; below 1 means "ask for the name again".
int32_t askChannelCount() {
  for (;;) {
    record(" Number of channels to read:", false);
    std::string line;
    int32_t count = 0;
    if (!io::readRecord(consoleUnits.inputUnit, line) || !io::readI(line, 5, count)) continue;
    return std::min(count, kMaxChannels);
  }
}

// C ICA, M IMA, N ND (also ENTER).
AnalyserKind askFormat() {
  record(" FORMAT: C: ICA, M: IMA, N: ND:", false);
  for (;;) {
    const int32_t key = readKey();
    std::optional<AnalyserKind> chosen;
    if (key == 'C' || key == 'c') chosen = AnalyserKind::kIca;
    if (key == 'M' || key == 'm') chosen = AnalyserKind::kIma;
    if (key == 'N' || key == 'n' || key == '\r') chosen = AnalyserKind::kNd;
    if (chosen) {
      io::console().closeRecord();
      return *chosen;
    }
  }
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

void showNotice(int port, TransferNotice notice) {
  switch (notice) {
    case TransferNotice::kTimeout:
      writeAt(2, 24, "   Timeout...            ");
      break;
    case TransferNotice::kNdFormat:
      record(" FORMAT: ND");
      break;
    case TransferNotice::kNdPortReady:
      writeAt(1, 23, " COM PORT" + io::formatI(port + 1, 1) + " is initialized for reading");
      break;
    case TransferNotice::kImaFormat:
      record(" FORMAT: IMA");
      break;
    case TransferNotice::kImaTrying:
      writeAt(2, 22, std::string(kMessageRowsBlank, ' '));
      break;
    case TransferNotice::kImaStarted:
      consoleWrite(" Spectrum transfer started                       ");
      break;
    case TransferNotice::kIcaFormat:
      record(" FORMAT: ICA");
      break;
    case TransferNotice::kIcaWaiting:
      setCursor(2, 24);
      break;
    case TransferNotice::kIcaStarted:
      consoleWrite("   Spectrum transfer started");
      break;
  }
}

// A failure shown above "any key"; the key read.
void acknowledge(const std::string& text) {
  io::console().closeRecord();
  record(text);
  anyKeyToContinue();
  io::console().closeRecord();
}

bool answer(TransferQuestion question) {
  switch (question) {
    case TransferQuestion::kBadPort:
      writeAt(1, 23, " COM1 & 2 supported. Run SETUP. Hit any key \a");
      readKey();
      return false;
    case TransferQuestion::kRestartAfterTimeout:
    case TransferQuestion::kRestartAfterLineError:
      writeAt(1, 23, question == TransferQuestion::kRestartAfterTimeout
                         ? " Timeout...   Y(es) to start from chnl 1: \a"
                         : " COM-line error. Y(es) to start from chnl 1: \a");
      if (!isYes(readKey())) return false;
      consoleWrite(" Y");
      return true;
    case TransferQuestion::kLineStatusError:
      record("   Line status error. ", false);
      record(" Any key to continue", false);
      readKey();
      io::console().closeRecord();
      return false;
    case TransferQuestion::kImaNotReady:
      writeAt(2, 22, " MCA not ready error. Type A(ssign):L=2,C=1 in MONITOR");
      writeAt(2, 24, " Any key to continue");
      return readKey() != 27;
    case TransferQuestion::kImaSendFailed:
      acknowledge("   Unable to send char over COMMO line");
      return false;
    case TransferQuestion::kImaInputError:
      acknowledge(" " + std::string("   COMMO line input error"));
      return false;
  }
  return false;
}

// A stop key while the ICA reception waits: ENTER, Ctrl-C or ESC; other keys are dropped.
bool stopKeyPressed() {
  if (!keyAvailable()) return false;
  const int32_t key = readKey();
  return key == '\r' || key == 3 || key == 27;
}

std::optional<std::string> askNewFileName() {
  io::console().closeRecord();
  record(" FILENAME ERROR");
  record(" TYPE NEW (PATH)\\FILENAME", false);
  std::string line;
  // ESC (or a console that cannot be read) leaves the received spectrum unsaved in memory;
  // without it a full disk would hold the user here.
  if (!io::readRecord(consoleUnits.inputUnit, line) || (!line.empty() && line[0] == 27)) return std::nullopt;
  return line;
}

}  // namespace

TransferCallbacks consoleTransferCallbacks(int port) {
  TransferCallbacks cb;
  cb.notice = [port](TransferNotice n) { showNotice(port, n); };
  cb.ask = answer;
  cb.imaSector = askImaSector;
  cb.stopRequested = stopKeyPressed;
  cb.newFileName = askNewFileName;
  return cb;
}

void transferFromAnalyser(bool& failed) {
  failed = false;
  const int port = profile.option(Option::kCommPort) - 1;
  consoleUnits.inputUnit = 0;
  consoleUnits.outputUnit = 0;

  SerialTransferRequest request;
  request.fileName = spectrum.fileName;
  request.title = spectrum.title;
  for (;;) {
    if (!askFileName(request.fileName)) {
      failed = true;
      return;
    }
    if (!applyExtension(request.fileName) || !overwriteConfirmed(request.fileName)) continue;
    askTitle(request.title);
    request.channelCount = askChannelCount();
    if (request.channelCount >= 1) break;
  }
  request.kind = askFormat();
  const SerialTransferOutcome outcome = receiveSpectrum(workingSession, port, request, consoleTransferCallbacks(port));
  if (!outcome.message.empty()) record(outcome.message);
  failed = outcome.status != SerialTransferStatus::kReceived;
}

}  // namespace qfv
