// The transfer dialog: output name, title, channel count and format; the reception; the save.
#include "spectrum/serial_transfer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/bios.h"
#include "console/bios_serial.h"
#include "console/open_file.h"
#include "console/widgets.h"
#include "core/commands.h"
#include "core/edit_helpers.h"
#include "core/state.h"
#include "io/format.h"
#include "io/unit.h"
#include "spectrum/analyser_transfer.h"
#include "spectrum/spectrum_writer.h"

namespace qfv {

namespace {

constexpr int kSpectrumUnit = 3;
// The extension's four characters must fit behind the name in its 64 columns.
constexpr size_t kMaxNameLength = FileName::size() - 4;
constexpr int kTitleLength = 72;
constexpr int kEditBuffer = 80;

// The devices are let go however the command ends.
struct SerialSession {
  ~SerialSession() { closeSerialPorts(); }
};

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
bool askFileName() {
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
    spectrum.fileName = name;
    return true;
  }
}

// Puts the extension of the output format at the name's first dot (or its end); false when
// the user keeps a typed extension.
bool applyExtension() {
  const std::string name = spectrum.fileName.str();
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
  for (size_t i = 0; i < extension.size() && p + i < FileName::size(); ++i) spectrum.fileName[p + i] = extension[i];
  // The rest of a longer typed extension would otherwise stay behind the generated one.
  for (size_t i = p + extension.size(); i < FileName::size(); ++i) spectrum.fileName[i] = ' ';
  return true;
}

// False when the file exists and the user does not want it replaced.
bool overwriteConfirmed() {
  bool missing = false;
  openInDirectory(profile.spectrumDir, spectrum.fileName, missing, kSpectrumUnit, formOf(asciiOutput()), "OLD");
  if (missing) return true;
  io::close(kSpectrumUnit);
  clearScreen();
  writeAt(1, 1, " \a File exists:" + spectrum.fileName.str());
  record(" Yes to overwrite:", false);
  if (!isYes(readKey())) return false;
  record(" Y", false);
  io::console().closeRecord();
  return true;
}

void askTitle() {
  record(" Enter Sprectrum title (<72 chars ):");
  record(" <- -> End Home Ins B_Space/Del Esc to abort Return to accept ");
  char text[kEditBuffer];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, spectrum.title.c.data(), Title::size());
  int result = 0;
  editLine(4, 6, text, kTitleLength, 0, result);
  if (result == 0) spectrum.title = std::string_view(text, Title::size());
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

// 'C' ICA, 'M' IMA, 'N' ND (also ENTER).
char askFormat() {
  record(" FORMAT: C: ICA, M: IMA, N: ND:", false);
  for (;;) {
    const int32_t key = readKey();
    char chosen = 0;
    if (key == 'C' || key == 'c') chosen = 'C';
    if (key == 'M' || key == 'm') chosen = 'M';
    if (key == 'N' || key == 'n' || key == '\r') chosen = 'N';
    if (chosen) {
      io::console().closeRecord();
      return chosen;
    }
  }
}

bool writeReceived(bool ascii) {
  bool ok = true;
  if (!ascii) {
    ok = writeSpectrumToUnit(kSpectrumUnit, false, spectrum.title, spectrum.counts.data(), spectrum.channelCount);
  } else {
    ok = io::writeRecord(kSpectrumUnit, spectrum.title.str());
    for (int32_t i = 0; i < spectrum.channelCount && ok; ++i) {
      bool error = false;
      // A count in the middle form is followed by an empty line (the number writer's line end).
      writeNumber(kSpectrumUnit, spectrum.counts[static_cast<size_t>(i)], 0, false, true, error);
      ok = !error;
    }
  }
  return io::close(kSpectrumUnit) && ok;
}

}  // namespace

void saveReceivedSpectrum(int port) {
  setSerialTimeout(port, 1);
  for (;;) {
    const bool ascii = asciiOutput();
    bool openFailed = false;
    openInDirectory(profile.spectrumDir, spectrum.fileName, openFailed, kSpectrumUnit, formOf(ascii), "UNKNOWN");
    // A file that cannot be written completely is answered like one that cannot be opened.
    if (!openFailed && writeReceived(ascii)) return;
    io::console().closeRecord();
    record(" FILENAME ERROR");
    record(" TYPE NEW (PATH)\\FILENAME", false);
    std::string line;
    // ESC (or a console that cannot be read) leaves the received spectrum unsaved in memory,
    // where TRANSFER F3 can still save it; without it a full disk would hold the user here.
    if (!io::readRecord(consoleUnits.inputUnit, line) || (!line.empty() && line[0] == 27)) {
      record(" Spectrum not saved");
      return;
    }
    spectrum.fileName = line;
  }
}

void transferFromAnalyser(bool& failed) {
  failed = false;
  const int port = profile.option(Option::kCommPort) - 1;
  const NdCodes codes = decodeNdCodes(profile.option(Option::kTransferCodesNdg), profile.option(Option::kTransferCodesLid));
  const int32_t zeroChannel = profile.option(Option::kZeroChannel);
  consoleUnits.inputUnit = 0;
  consoleUnits.outputUnit = 0;
  // A transfer that brings nothing leaves the current spectrum as it was, with its name.
  const SpectrumData before = spectrum;
  auto giveUp = [&] {
    spectrum.counts = before.counts;
    spectrum.channelCount = before.channelCount;
    spectrum.title = before.title;
    spectrum.fileName = before.fileName;
    failed = true;
  };

  int32_t wanted = 0;
  for (;;) {
    if (!askFileName()) {
      giveUp();
      return;
    }
    if (!applyExtension() || !overwriteConfirmed()) continue;
    askTitle();
    wanted = askChannelCount();
    if (wanted >= 1) break;
  }
  spectrum.channelCount = wanted;
  spectrum.counts.fill(0.0f);

  SerialSession session;
  const int32_t initWord = profile.option(Option::kCommInitByte);
  ReceptionOutcome outcome = ReceptionOutcome::kFailed;
  switch (askFormat()) {
    case 'C':
      outcome = runIcaReception(port, initWord);
      break;
    case 'M':
      outcome = runImaReception(port, initWord);
      break;
    default:
      outcome = runNdReception(port, initWord, codes, zeroChannel);
      break;
  }
  // A reception that brought no channel at all is a failed one.
  if (outcome == ReceptionOutcome::kFailed || spectrum.channelCount < 1) {
    setSerialTimeout(port, 1);
    giveUp();
    return;
  }
  failed = outcome == ReceptionOutcome::kInputError;
  // The received channels are the spectrum now, even after an input error: one half, unfolded.
  flags.divided = false;
  flags.folded = false;
  saveReceivedSpectrum(port);
  spectrum.fitFirst = 6;
  spectrum.fitLast = spectrum.channelCount - 5;
  keepFitRangeValid();  // a spectrum of fewer than 11 channels
  computeDisplayRange();
  flags.hasSpectrum = true;
}

}  // namespace qfv
