#pragma once
// The operations on the interactive program's session, as the menus, dialogs and tests call
// them: each forwards to the operation with the working session.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/fit_report.h"
#include "display/plot_file.h"
#include "fit/normal_equations.h"
#include "io/record_file.h"
#include "spectrum/folding.h"
#include "working/working_session.h"

namespace qfv {

// The fit range kept inside the working spectrum.
void keepFitRangeValid();
// The default profile into the working session.
void setDefaultProfile();
// The working profile written; false when the file cannot be written.
bool saveProfile(const FileName& fileName);
// The status records of the working session, one record applied to it, and a whole status
// file restored into it (0, or the record that failed).
std::vector<io::Record> statusRecords();
bool applyStatusRecord(int index, const io::Record& record);
int restoreStatusFromBytes(std::string_view bytes);
// The working plot state brought on the screen of option 19's adapter, and set up for it.
void keepPlotStateOnScreen();
void setupAdapter();
SinusoidalStatistics computeSinusoidalStatistics();
bool recomputeFinalStatistics();
FitInputs workingFitInputs();
void renormalise();
void fillVelocityTable(bool linear);
void searchFoldingPoint(int32_t first, int32_t last, FoldingTable& table, int32_t& bestRow, float& point);
void foldSpectrumAt(float point);
std::string spectrumSearchPattern();
// After a successful read: option 4, the divided mark, fit bounds, display range.
void finishSpectrumLoad(int32_t readerCode);
// The working model curve: the line table from the parameter values.
void computeModelCurve();
// The model value at one (real) channel position, at the abscissa the fit uses there.
float modelValueAt(float channel);
// The line table from the parameter values, then values[n - 1] = model at channel n (at its
// model abscissa) for n = 1 .. the smaller of channelCount and the size of values.
void computeModelCurve(std::span<float> values);
// The working file-name parts split.
void splitFileName(bool& error);
// The figure of the working session.
Figure figureFromWorkingState(const FigureRequest& request = {});

}  // namespace qfv
