#pragma once
// TRANSFER "F2: SPECTRUM via COM": a spectrum from an analyser on COM1 or COM2, kept as the
// current spectrum and written to a spectrum file at once.
namespace qfv {

// failed: the user gave up at the file-name prompt, or the transfer failed; the current
// spectrum is then kept as it was, except after a broken IMA dump, whose channels received
// so far become the spectrum and are written.
void transferFromAnalyser(bool& failed);
// Writes the received spectrum as fileName in spectrumDir in the format of option 4, asking
// for another name while the file cannot be written; the port's time-out count becomes 1.
void saveReceivedSpectrum(int port);

}  // namespace qfv
