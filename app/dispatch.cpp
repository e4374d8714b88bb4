// What each menu entry does, and which menu opens next with which item highlighted.
#include <algorithm>
#include <array>
#include <string>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "console/messages.h"
#include "dos/open_file.h"
#include "console/widgets.h"
#include "app/commands.h"
#include "app/main_loop.h"
#include "io/unit.h"
#include "spectrum/file_names.h"
#include "spectrum/spectrum_reader.h"

namespace qfv {

int fitMenuStateDefault() {
  int item = 1;
  if (flags.calibrated) item = 2;
  if (flags.hasTmatrix) item = 3;
  if (flags.hasParameters) item = 5;
  return item;
}

namespace detail {
namespace {

void next(MenuId menu, int item) {
  loopState().menu = menu;
  loopState().defaultItem = item;
}

// The precondition checks; each answers a missing state with its message and the next menu.
bool needsSpectrum() {
  if (flags.hasSpectrum) return true;
  clearScreen();
  messageAndWait(" NO SPECTRUM");
  next(kTransferMenu, 1);
  return false;
}

bool needsTmatrix() {
  if (flags.hasTmatrix) return true;
  messageAndWait(" NO T-MATRIX");
  next(kFitMenu, 2);
  return false;
}

bool needsParameters() {
  if (flags.hasParameters) return true;
  messageAndWait(" NO PARAMETERS");
  next(kFitMenu, 3);
  return false;
}

void renormaliseIfAsked() {
  LoopState& ls = loopState();
  if (profile.option(Option::kRenormalise) == 1 && !ls.renormalised) {
    renormalise();
    ls.renormalised = true;
  }
}

// FIT F9 from its question on (also FIT F2 after a keyboard entry).
void tmatrixSaveQuestion() {
  io::writeRecord(consoleUnits.outputUnit, " Want to save T-matrix (Y/N):", false);
  int32_t k = readKey();
  if (k == 'Y' || k == 'y') {
    io::writeRecord(consoleUnits.outputUnit, " Y", false);
    writeTmatrix(1);
  } else {
    if (flags.hasTmatrix) loopState().calibratedAtTmatrix = flags.calibrated;
    flags.hasParameters = false;
  }
  next(kFitMenu, 3);
}

}  // namespace

void saveSpectrumInOption4Mode(bool& failed) {
  // A divided spectrum goes out whole: counts and errors, marked by a negative first channel.
  // The guard undoes the mark on every way out of the dialog, putting back the kept first
  // channel (undoing the arithmetic in single precision would round it).
  struct DividedMark {
    bool on;
    float first;
    explicit DividedMark(bool divided) : on(divided), first(spectrum.counts[0]) {
      if (on) {
        spectrum.counts[0] = flippedDividedMark(spectrum.counts[0]);
        spectrum.channelCount *= 2;
      }
    }
    ~DividedMark() {
      if (on) {
        spectrum.channelCount /= 2;
        spectrum.counts[0] = first;
      }
    }
  } mark(flags.divided);
  saveSpectrumDialog(profile.option(Option::kSpectrumFormat) == 1 ? 1 : 0, failed);
}

void dispatchMain(int choice) {
  switch (choice) {
    case 0:
      exitDialog();
      return;
    case 1: next(kTransferMenu, 1); return;
    case 2: next(kEditorMenu, 1); return;
    case 3: next(kFitMenu, fitMenuStateDefault()); return;
    case 4:
      if (profile.option(Option::kAcquisitionStartUp) == 0) {
        drawStartScreen();
        openMenuAfterStartScreen();
        return;
      }
      acquisition.acquisitionFlag = true;
      switch (acquisitionStep()) {
        case AcquisitionOutcome::kContinue:
          drawStartScreen();
          openMenuAfterStartScreen();
          return;
        case AcquisitionOutcome::kEndSilently:
        case AcquisitionOutcome::kEndWithGoodbye:
          loopState().ended = true;
          return;
      }
      return;
    case 5:
      editOptions();
      next(kMainMenu, 1);
      return;
    case 6:
      dosShell();
      next(kMainMenu, 1);
      return;
  }
}

void dispatchTransfer(int choice) {
  LoopState& ls = loopState();
  switch (choice) {
    case 0: next(kMainMenu, 1); return;
    case 1: {
      bool failed = false;
      loadSpectrumFromPicker(failed);
      // A failed read leaves the old spectrum and its flags as they were.
      if (failed || !flags.hasSpectrum) {
        next(kTransferMenu, 1);
        return;
      }
      fitResult.state.iterationCount = 0;
      flags.corrected = false;
      ls.renormalised = false;
      next(kMainMenu, 2);
      return;
    }
    case 2: {
      bool failed = false;
      transferFromAnalyser(failed);
      if (!failed) {
        flags.hasSpectrum = true;
        flags.divided = false;
        ls.renormalised = false;
      }
      if (flags.hasSpectrum) next(kEditorMenu, 1);
      else next(kMainMenu, 1);
      return;
    }
    case 3: {
      if (!flags.hasSpectrum) {
        messageAndWait(" NO SPECTRUM");
        next(kTransferMenu, 1);
        return;
      }
      bool failed = false;
      saveSpectrumInOption4Mode(failed);
      if (failed) next(kTransferMenu, 1);
      else next(kEditorMenu, 1);
      return;
    }
    case 4: {
      if (!needsParameters()) return;
      showPlainTextAt(5, 5, " Calculating fit curve ");
      struct KeptCounts {
        std::array<float, kMaxChannels> counts = spectrum.counts;
        ~KeptCounts() { spectrum.counts = counts; }
      } kept;
      computeModelCurve();
      for (int i = 1; i <= spectrum.channelCount && i <= kMaxChannels; ++i)
        spectrum.counts[i - 1] = modelValueAt(static_cast<float>(i));
      bool failed = false;
      saveSpectrumDialog(2, failed);
      next(kFitMenu, 4);
      return;
    }
    case 5:
      if (!needsSpectrum()) return;
      showPlainTextAt(16, 5, " Current status being saved ");
      saveStatus();
      next(kTransferMenu, 1);
      return;
    case 6:
      showPlainTextAt(16, 5, " Last status being restored ");
      restoreStatus();
      if (!flags.hasSpectrum) {
        next(kTransferMenu, 1);
        return;
      }
      ls.renormalised = false;
      next(kFitMenu, fitMenuStateDefault());
      return;
  }
}

void dispatchEditor(int choice) {
  LoopState& ls = loopState();
  const int same = ls.defaultItem;
  if (choice == 0) {
    next(kMainMenu, 1);
    return;
  }
  if (!needsSpectrum()) return;
  switch (choice) {
    case 1: {
      bool keep = flags.hasParameters;
      flags.hasParameters = false;
      int32_t changed = 0;
      runPlotView(changed);
      flags.hasParameters = keep;
      if (changed != 0) computeDisplayRange();
      next(kMainMenu, 3);
      return;
    }
    case 2:
      editTitle();
      next(kEditorMenu, 1);
      return;
    case 3:
      if (flags.divided) messageAndFramedWait(" Please make overflow correction before division!");
      else correctOverflows();
      ls.renormalised = false;
      next(kEditorMenu, 1);
      return;
    case 4:
      zeroInterval();
      flags.corrected = true;
      ls.renormalised = false;
      next(kEditorMenu, 1);
      return;
    case 5:
    case 7: {
      bool failed = false;
      if (choice == 5) foldSpectrum(failed);
      else stripSpectra(failed);
      if (failed) {
        next(kEditorMenu, same);
        return;
      }
      ls.renormalised = false;
      next(kEditorMenu, 1);
      return;
    }
    case 6:
      reverseWithCentreDialog();
      flags.fitDone = false;
      ls.renormalised = false;
      next(kEditorMenu, 1);
      return;
    case 8:
      cutOffEnd();
      ls.renormalised = false;
      next(kEditorMenu, 1);
      return;
    case 9:
      if (flags.divided) {
        messageAndFramedWait(" SPECTRUM HAS ALREADY BEEN DIVIDED");
      } else {
        divideDoubleSpectrum();
        // The command marks the spectrum divided; a spectrum it refused stays as it was.
        if (flags.divided) {
          flags.corrected = false;
          fitResult.state.iterationCount = 0;
          ls.renormalised = false;
        }
      }
      next(kEditorMenu, 1);
      return;
    case 10: {
      bool failed = false;
      saveSpectrumInOption4Mode(failed);
      next(kEditorMenu, failed ? same : 1);
      return;
    }
  }
}

void reportByOption16() {
  const int device = profile.option(Option::kReportDevice);
  const bool toFile = device == 7 || device == 8 || device == -7 || device == -8;
  if (!toFile) {
    writeFitReport(device);
    return;
  }
  FileNameParts parts;
  parts.fullName = spectrum.fileName;
  bool splitError = false;
  splitFileName(parts, splitError);
  if (!splitError) {
    const size_t baseLength = static_cast<size_t>(std::clamp(parts.baseLength, 0, 60));
    FileName reportName(parts.baseName.str().substr(0, baseLength) + ".REP");
    io::writeRecord(consoleUnits.outputUnit, " Reportfile : " + reportName.trimmed());
    bool failed = false;
    openInDirectory(profile.spectrumDir, reportName, failed, 3, "FORMATTED", "UNKNOWN");
    if (!failed) {
      writeFitReport(3);
      // The file is put in place at close; a report that did not get there must not pass.
      if (!io::close(3)) messageAndWait(" Failed to write file");
    }
  }
  if (device == 7) writeFitReport(1);
  else if (device == 8) writeFitReport(2);
  else if (device == -7) writeFitReport(0);
}

void dispatchFit(int choice) {
  LoopState& ls = loopState();
  const int same = ls.defaultItem;
  switch (choice) {
    case 0: next(kEditorMenu, 1); return;
    case 1: {
      flags.calibrated = true;
      bool modelInvalid = false;
      calibrateVelocity(modelInvalid);
      if (modelInvalid) flags.hasTmatrix = false;
      next(kFitMenu, 2);
      return;
    }
    case 2: {
      bool failed = false;
      if (profile.option(Option::kTmatrixInput) == 1) {
        enterTmatrix(2, failed);
        // A model typed anew has no parameter values yet, whatever the save answer is.
        if (flags.hasTmatrix) flags.hasParameters = false;
        if (flags.hasTmatrix) tmatrixSaveQuestion();
        else next(kFitMenu, 3);
        return;
      }
      enterTmatrix(1, failed);
      anyKeyToContinue();
      if (failed) {
        next(kFitMenu, same);
        return;
      }
      if (flags.hasTmatrix) ls.calibratedAtTmatrix = flags.calibrated;
      flags.hasParameters = false;
      next(kFitMenu, 3);
      return;
    }
    case 3:
      if (!needsTmatrix()) return;
      enterParameters();
      flags.hasParameters = true;
      ls.renormalised = false;
      if (profile.option(Option::kRenormalise) == 1) {
        renormalise();
        ls.renormalised = true;
      }
      fitResult.state.iterationCount = 0;
      next(kFitMenu, 4);
      return;
    case 4: {
      if (!needsSpectrum()) return;
      renormaliseIfAsked();
      if (flags.hasParameters) computeModelCurve();
      int32_t changed = 0;
      runPlotView(changed);
      if (changed != 0) {
        computeDisplayRange();
        next(kEditorMenu, 9);
      } else {
        next(kFitMenu, same);
      }
      return;
    }
    case 5:
      if (!needsSpectrum() || !needsTmatrix() || !needsParameters()) return;
      renormaliseIfAsked();
      showPlainTextAt(1, 2, "FITTING IN PROGRESS");
      flags.fitDone = true;
      runFit();
      next(kFitMenu, 4);
      return;
    case 6:
      if (!needsSpectrum() || !needsTmatrix() || !needsParameters()) return;
      reportByOption16();
      next(kFitMenu, 4);
      return;
    case 7:
      if (!needsSpectrum()) return;
      editFitBounds();
      ls.renormalised = false;
      next(kFitMenu, fitMenuStateDefault());
      return;
    case 8:
      if (!needsTmatrix()) return;
      writeTmatrix(2);
      next(kFitMenu, 4);
      return;
    case 9:
      if (!needsTmatrix()) return;
      tmatrixSaveQuestion();
      return;
    case 10: {
      const int option3 = profile.option(Option::kIntensityMode);
      editOptions();
      if (profile.option(Option::kIntensityMode) != option3) {
        if (ls.calibratedAtTmatrix) flags.hasTmatrix = false;
        spectrum.intensityMode = profile.option(Option::kIntensityMode) == 1;
      }
      next(kFitMenu, flags.hasTmatrix ? 4 : 2);
      return;
    }
  }
}

}  // namespace detail
}  // namespace qfv
