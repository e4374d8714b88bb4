#pragma once
// Each spectrum of a joint fit drawn and its curves tabled as an ordinary site-model fit's are,
// with the joint fit's values, on the command's worker threads.
#include <functional>
#include <string>
#include <vector>

#include "fit/joint/joint_fit.h"
#include "fit/sites/site_fit.h"
#include "job/spectrum_job.h"

namespace qfv::batch {

// The outcome an ordinary fit of spectrum k would have left for its figure and table: the
// joint fit's curve, values, status and its share of the degrees of freedom.
sites::ModelFitOutcome spectrumFitOf(const joint::JointOutcome& o, size_t k);

// The figure (settings.plotDir) and the table of curves (settings.exportDir) of every spectrum
// (host paths, fitted in this order), each spectrum prepared again as for the fit on a session
// of its worker's, `jobs` at once. Empty, or the first spectrum's problem in their order.
std::string writeJointSpectrumFiles(const FitSettings& settings, const SeriesInputs& inputs, const joint::JointOutcome& o,
                                    const std::vector<std::string>& spectra, const std::vector<std::string>& names,
                                    int jobs, const std::function<bool()>& stop);

}  // namespace qfv::batch
