#pragma once
// A site model fitted to the spectrum a job has prepared (read, folded, bounded, calibrated),
// and what is reported of it.
#include <memory>
#include <string>
#include <vector>

#include "job/spectrum_job.h"
#include "fit/sites/site_fit.h"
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

// Fixes the values of the given 1-based indices of modelQuantities; empty, or what is wrong.
std::string fixModelValues(sites::SiteModel& model, const std::vector<int>& indices);

// The optimiser, as the output names it.
std::string modelFitMethod(const sites::SiteModel& model);

// Fits the model to session s's spectrum over its fit bounds; values and errors by the order
// of modelQuantities, the sites' areas and the distributions in the details. start, when it
// holds a value for each of the model's values, replaces their start values; the figure and
// the table of curves go where settings say (and the figure into the outcome when it keeps it).
void fitSiteModel(const Session& s, const sites::SiteModel& model, const FitSettings& settings,
                  const std::string& spectrumPath, const std::vector<std::string>& start, SpectrumOutcome& outcome);

// The figure and the table of curves of the fit r of session s's spectrum by model, where the
// settings say, named after spectrumPath; kept, when given, receives the figure. Empty, or
// what could not be written.
std::string writeModelFitFiles(const Session& s, const sites::SiteModel& model, const FitSettings& settings,
                               const std::string& spectrumPath, const sites::ModelFitOutcome& r,
                               std::shared_ptr<const Figure>* kept = nullptr);

}  // namespace qfv::batch
