#pragma once
// Fits in worker threads: each worker fits spectrum after spectrum on a session of its own,
// and the outcomes are delivered in the order of the spectra.
#include <functional>
#include <string>
#include <vector>

#include "job/spectrum_job.h"
#include "spectrum/metadata.h"
#include "dialogs/working_forms.h"

namespace qfv::batch {

// The start values of spectrum i, asked for just before its fit starts (so a chained run can
// take the previous outcome).
using StartValuesFor = std::function<std::vector<std::string>(size_t index)>;
// What is written of an outcome: its line, its table row and its document entry (each empty
// when not written).
struct OutcomeTexts {
  std::string line;
  std::string row;
  std::string entry;
  metadata::Values metadata{};  // the spectrum's, found once its title is read
  std::string metadataProblem{};  // why it has none
};
// The texts of an outcome, made in the worker that fitted it (so it must not change shared state).
using OutcomeText = std::function<OutcomeTexts(size_t index, const SpectrumOutcome& outcome)>;
// Called for each outcome with its texts, in the order of the spectra; it may take the outcome
// and the texts.
using OutcomeDone = std::function<void(size_t index, SpectrumOutcome& outcome, OutcomeTexts& texts)>;
// Called when a fit starts, and after the outcomes delivered at one time: how many have
// ended, and the latest one started.
using ProgressShown = std::function<void(size_t done, size_t index)>;

// A series of `workers` fits at once is about to start: the threads for it are made ready
// while the caller prepares it.
void warmWorkers(size_t workers);

// Fits every spectrum, at most parallel at once; with one at a time each start is asked for
// after the outcome before it is delivered. False when the run was interrupted by a signal
// (the outcomes delivered so far stand).
bool fitInWorkers(const FitSettings& settings, const SeriesInputs& inputs, const std::vector<std::string>& spectra,
                  int parallel, const StartValuesFor& startFor, const OutcomeText& text, const OutcomeDone& done,
                  const ProgressShown& progress);

}  // namespace qfv::batch
