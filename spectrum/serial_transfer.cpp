// The serial transfer: the reception into the session's spectrum and the save that follows.
#include "spectrum/serial_transfer.h"

#include "dos/bios.h"
#include "dos/bios_serial.h"
#include "dos/open_file.h"
#include "io/number_io.h"
#include "spectrum/edit_helpers.h"
#include "io/unit.h"
#include "spectrum/analyser_transfer.h"
#include "spectrum/spectrum_writer.h"

namespace qfv {

namespace {

constexpr int kSpectrumUnit = 3;

// The devices are let go however the reception ends.
struct SerialSession {
  ~SerialSession() { closeSerialPorts(); }
};

bool writeReceived(const SpectrumData& sp, bool ascii) {
  bool ok = true;
  if (!ascii) {
    ok = writeSpectrumToUnit(kSpectrumUnit, false, sp.title, sp.counts.data(), sp.channelCount);
  } else {
    ok = io::writeRecord(kSpectrumUnit, sp.title.str());
    for (int32_t i = 0; i < sp.channelCount && ok; ++i) {
      bool error = false;
      // A count in the middle form is followed by an empty line (the number writer's line end).
      writeNumber(kSpectrumUnit, sp.counts[static_cast<size_t>(i)], 0, false, true, error);
      ok = !error;
    }
  }
  return io::close(kSpectrumUnit) && ok;
}

// Writes the received spectrum, asking for another name while the file cannot be written;
// false when the user leaves it unsaved.
bool saveReceived(Session& s, int port, const TransferCallbacks& cb) {
  setSerialTimeout(port, 1);
  for (;;) {
    const bool ascii = s.profile.option(Option::kSpectrumFormat) == 1;
    bool openFailed = false;
    openInDirectory(s.profile.spectrumDir, s.spectrum.fileName, openFailed, kSpectrumUnit,
                    ascii ? "FORMATTED" : "UNFORMATTED", "UNKNOWN");
    // A file that cannot be written completely is answered like one that cannot be opened.
    if (!openFailed && writeReceived(s.spectrum, ascii)) return true;
    // Without another name the spectrum stays in memory, where TRANSFER F3 can still save it.
    const std::optional<std::string> name = cb.newFileName();
    if (!name) return false;
    s.spectrum.fileName = *name;
  }
}

}  // namespace

SerialTransferOutcome receiveSpectrum(Session& s, int port, const SerialTransferRequest& r,
                                      const TransferCallbacks& cb) {
  SpectrumData& sp = s.spectrum;
  const NdCodes codes = decodeNdCodes(s.profile.option(Option::kTransferCodesNdg), s.profile.option(Option::kTransferCodesLid));
  const int32_t zeroChannel = s.profile.option(Option::kZeroChannel);
  const int32_t initWord = s.profile.option(Option::kCommInitByte);
  // A transfer that brings nothing leaves the current spectrum as it was, with its name.
  const SpectrumData before = sp;
  sp.fileName = r.fileName;
  sp.title = r.title;
  sp.channelCount = r.channelCount;
  sp.counts.fill(0.0f);

  ReceptionOutcome reception = ReceptionOutcome::kFailed;
  {
    SerialSession session;
    switch (r.kind) {
      case AnalyserKind::kIca:
        reception = runIcaReception(sp, port, initWord, cb);
        break;
      case AnalyserKind::kIma:
        reception = runImaReception(sp, port, initWord, cb);
        break;
      case AnalyserKind::kNd:
        reception = runNdReception(sp, port, initWord, codes, zeroChannel, cb);
        break;
    }
    // A reception that brought no channel at all is a failed one.
    if (reception == ReceptionOutcome::kFailed || sp.channelCount < 1) {
      setSerialTimeout(port, 1);
      sp.counts = before.counts;
      sp.channelCount = before.channelCount;
      sp.title = before.title;
      sp.fileName = before.fileName;
      return {SerialTransferStatus::kFailed, false, ""};
    }
    SerialTransferOutcome outcome;
    outcome.status =
        reception == ReceptionOutcome::kInputError ? SerialTransferStatus::kInputError : SerialTransferStatus::kReceived;
    // The received channels are the spectrum now, even after an input error: one half, unfolded.
    s.flags.divided = false;
    s.flags.folded = false;
    outcome.saved = saveReceived(s, port, cb);
    if (!outcome.saved) outcome.message = " Spectrum not saved";
    sp.fitFirst = 6;
    sp.fitLast = sp.channelCount - 5;
    keepFitRangeValid(sp);  // a spectrum of fewer than 11 channels
    computeDisplayRange(sp);
    s.flags.hasSpectrum = true;
    return outcome;
  }
}

}  // namespace qfv
