#pragma once
// "qfv fit --model": a site model fitted to the spectrum the menu commands have prepared
// (read, folded, bounded, calibrated), and what is reported of it.
#include <string>
#include <vector>

#include "app/fit_session.h"
#include "fit/sites/site_model.h"

namespace qfv::batch {

// Reads the model file; empty, or "FILE:LINE: what is wrong".
std::string readModelFile(const std::string& path, sites::SiteModel& model);

// What a fit reports, in this order: every value of the model, then for each distribution its
// mean, standard deviation and area, then the probability of every histogram bin.
struct ModelQuantities {
  std::vector<std::string> names;
  size_t shownOnLine = 0;  // the bins go to the table only
};
ModelQuantities modelQuantities(const sites::SiteModel& model);

// The optimiser, as the output names it.
std::string modelFitMethod(const sites::SiteModel& model);

// Fits the model to the working state's spectrum over its fit bounds; values and errors by the
// order of modelQuantities.
void fitModelToWorkingState(const sites::SiteModel& model, SpectrumOutcome& outcome);
// The same on the spectrum of session s.
void fitModelToWorkingState(const Session& s, const sites::SiteModel& model, SpectrumOutcome& outcome);

}  // namespace qfv::batch
