#include "app/joint_files.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "job/model_fit.h"
#include "state/state.h"

namespace qfv::batch {

sites::ModelFitOutcome spectrumFitOf(const joint::JointOutcome& o, size_t k) {
  const joint::JointSpectrumResult& r = o.spectra[k];
  sites::ModelFitOutcome f;
  f.status = o.status == joint::JointStatus::kConverged ? sites::ModelFitStatus::kConverged : sites::ModelFitStatus::kNotConverged;
  f.message = o.message;
  f.iterations = o.iterations;
  f.chiSquare = r.chiSquare;
  f.degreesOfFreedom = r.degreesOfFreedom;
  f.reducedChiSquare = r.chiSquare / r.degreesOfFreedom;
  f.parameters = r.parameters;
  f.sites = r.sites;
  f.curve = r.curve;
  f.freeValues = r.freeValues;
  f.amplitudes = r.amplitudes;
  f.distributions = r.distributions;
  return f;
}

std::string writeJointSpectrumFiles(const FitSettings& settings, const SeriesInputs& inputs, const joint::JointOutcome& o,
                                    const std::vector<std::string>& spectra, const std::vector<std::string>& names,
                                    int jobs, const std::function<bool()>& stop) {
  if (settings.plotDir.empty() && settings.exportDir.empty()) return {};
  const size_t count = std::min(spectra.size(), o.spectra.size());
  std::vector<std::string> problems(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    auto session = std::make_unique<Session>();
    ConvertedModel converted;
    for (size_t k = next++; k < count; k = next++) {
      if (stop && stop()) return;
      SpectrumRequest job;
      job.path = spectra[k];
      job.prepareOnly = true;
      const SpectrumOutcome prepared = runSpectrumJob(*session, converted, settings, inputs, job);
      const sites::ModelFitOutcome fit = spectrumFitOf(o, k);
      const int32_t channels = std::min(session->spectrum.fitLast, session->spectrum.channelCount) -
                               std::max<int32_t>(1, session->spectrum.fitFirst) + 1;
      if (prepared.status == FitStatus::kError) problems[k] = names[k] + ": " + prepared.message;
      else if (static_cast<size_t>(std::max(0, channels)) != fit.curve.size())
        problems[k] = names[k] + ": the file changed while the series was fitted";
      else
        problems[k] = writeModelFitFiles(*session, o.model, settings, spectra[k], fit);
    }
  };
  const size_t threads = std::clamp<size_t>(static_cast<size_t>(std::max(1, jobs)), 1, std::max<size_t>(1, count));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  for (const std::string& p : problems)
    if (!p.empty()) return p;
  return {};
}

}  // namespace qfv::batch
