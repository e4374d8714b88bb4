#include "dialogs/working_forms.h"

#include <algorithm>

#include "spectrum/edit_helpers.h"
#include "program/profile.h"
#include "program/status_file.h"
#include "display/adapter.h"
#include "fit/fit_driver.h"
#include "fit/line_table.h"
#include "fit/model_curve.h"
#include "fit/parameter_entry.h"
#include "spectrum/calibration.h"
#include "spectrum/file_names.h"
#include "spectrum/spectrum_reader.h"

namespace qfv {

void keepFitRangeValid() { keepFitRangeValid(spectrum); }

void setDefaultProfile() { setDefaultProfile(workingSession.profile); }

bool saveProfile(const FileName& fileName) {
  return saveProfile(workingSession, {fileName}).status == ProfileSaveOutcome::Status::kSaved;
}

std::vector<io::Record> statusRecords() { return statusRecords(workingSession); }

bool applyStatusRecord(int index, const io::Record& record) { return applyStatusRecord(workingSession, index, record); }

int restoreStatusFromBytes(std::string_view bytes) { return restoreStatusFromBytes(workingSession, bytes); }

void keepPlotStateOnScreen() { keepPlotStateOnScreen(plotState, profile.option(Option::kGraphicsAdapter)); }

void setupAdapter() { setupAdapter(plotState, profile); }

SinusoidalStatistics computeSinusoidalStatistics() { return computeSinusoidalStatistics(workingSession); }

bool recomputeFinalStatistics() { return recomputeFinalStatistics(workingSession); }

FitInputs workingFitInputs() { return fitInputs(workingSession); }

void renormalise() { renormalise(workingSession); }

void fillVelocityTable(bool linear) { fillVelocityTable(workingSession, linear); }

void searchFoldingPoint(int32_t first, int32_t last, FoldingTable& table, int32_t& bestRow, float& point) {
  searchFoldingPoint(workingSession.spectrum, first, last, table, bestRow, point);
}

void foldSpectrumAt(float point) { foldSpectrumAt(workingSession, point); }

std::string spectrumSearchPattern() { return spectrumSearchPattern(workingSession.profile); }

void finishSpectrumLoad(int32_t readerCode) { finishSpectrumLoad(workingSession, readerCode); }

void computeModelCurve() {
  if (modelWithinCapacity(fitModel)) computeLineTable(fitModel, fitResult);
}

void computeModelCurve(std::span<float> values) {
  computeModelCurve();
  const int n = std::min<int>(spectrum.channelCount, static_cast<int>(values.size()));
  for (int i = 1; i <= n; ++i) values[i - 1] = modelValueAt(static_cast<float>(i));
}

float modelValueAt(float channel) {
  const float x = modelAbscissa(workingFitInputs(), channel);
  return evaluateModel(fitModel, fitResult.lineTable, spectrum.intensityMode, x).value;
}

void splitFileName(bool& error) { splitFileName(fileNameParts, error); }

Figure figureFromWorkingState(const FigureRequest& request) { return figureFromSession(workingSession, request); }

}  // namespace qfv
