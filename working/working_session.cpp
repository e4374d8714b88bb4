#include "working/working_session.h"

namespace qfv {

Session workingSession;
SpectrumData& spectrum = workingSession.spectrum;
Calibration& calibration = workingSession.calibration;
StateFlags& flags = workingSession.flags;
Profile& profile = workingSession.profile;
ConsoleUnits& consoleUnits = workingSession.consoleUnits;
FitModel& fitModel = workingSession.fitModel;
FitResult& fitResult = workingSession.fitResult;
PlotState& plotState = workingSession.plotState;
MenuTexts& menuTexts = workingSession.menuTexts;
AcquisitionExchange& acquisition = workingSession.acquisition;
FileNameParts& fileNameParts = workingSession.fileNameParts;

void setFitMenuItem2(bool keyboard) { setFitMenuItem2(menuTexts, keyboard); }

std::string chosenTmatrixPath;

void initWorkingState() {
  initSession(workingSession);
  chosenTmatrixPath.clear();
}

void computeDisplayRange() { computeDisplayRange(spectrum); }

}  // namespace qfv
