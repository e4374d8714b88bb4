#pragma once
// "qfv fit --joint": the spectra of a series prepared as a fit of each would be, then fitted
// as one problem with the values the model's [joint] table shares or ties to a law.
#include <cstdio>
#include <string>
#include <vector>

#include "app/fit_options.h"
#include "job/spectrum_job.h"
#include "fit/sites/site_model.h"

namespace qfv::batch {

// spectra: the host paths of options.spectra; calibrationLabel names a calibration from a file.
// Returns the exit status.
int runJointFit(const FitOptions& options, const FitSettings& settings, const sites::SiteModel& model,
                const std::vector<std::string>& spectra, const std::string& calibrationLabel, std::FILE* out,
                std::FILE* err);

}  // namespace qfv::batch
