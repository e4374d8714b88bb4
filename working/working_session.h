#pragma once
// The session of the interactive program: the menus, the dialogs and the console work on it.
// The engine never sees this header; its operations take the session they work on.
#include <string>

#include "state/state.h"

namespace qfv {

// The session of the interactive program, and its records under their own names, for the
// commands that still work on it directly.
extern Session workingSession;
extern SpectrumData& spectrum;
extern Calibration& calibration;
extern StateFlags& flags;
extern Profile& profile;
extern ConsoleUnits& consoleUnits;
extern FitModel& fitModel;
extern FitResult& fitResult;
extern PlotState& plotState;
extern MenuTexts& menuTexts;
extern AcquisitionExchange& acquisition;
extern FileNameParts& fileNameParts;

// The T-matrix file last chosen in the picker since the session began (empty before): the
// keyboard mode names its model after it too.
extern std::string chosenTmatrixPath;

// initSession of the working session; no T-matrix file chosen.
void initWorkingState();

// computeDisplayRange of the working session.
void computeDisplayRange();
// FIT menu item 2 of the working session as option 18 chooses it.
void setFitMenuItem2(bool keyboard);

}  // namespace qfv
