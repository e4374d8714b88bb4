#include "python/joint_engine.h"

#include <algorithm>

#include "fit/joint/series_channels.h"

namespace qfv::python {

std::vector<std::string> spectrumNames(const std::vector<FitInput>& inputs) {
  std::vector<std::string> files, names;
  for (const FitInput& in : inputs) files.emplace_back(in.spectrum.data.fileName.trimmed());
  for (size_t k = 0; k < files.size(); ++k)
    names.push_back(files[k].empty() || std::count(files.begin(), files.end(), files[k]) > 1 ? "spectrum " + std::to_string(k + 1)
                                                                                               : files[k]);
  return names;
}

JointFitOutput fitJointInputs(const std::vector<FitInput>& inputs, const joint::JointLaws& laws,
                              std::vector<metadata::Values> metadata, int jobs, const std::atomic<bool>* stop) {
  JointFitOutput out;
  joint::JointRequest request;
  request.threads = jobs;
  if (stop) request.stop = [stop] { return stop->load(); };
  const std::vector<std::string> names = spectrumNames(inputs);
  for (size_t k = 0; k < inputs.size(); ++k) {
    if (stop && stop->load()) {
      out.outcome.status = joint::JointStatus::kStopped;
      return out;
    }
    std::string warning;
    const auto session = preparedSession(inputs[k], warning);
    joint::JointSpectrum s;
    s.name = names[k];
    joint::channelsFromSession(*session, s);
    s.metadata = metadata[k];
    request.spectra.push_back(std::move(s));
    out.warnings.push_back(warning);
  }
  out.outcome = joint::fitJoint(*inputs.front().siteModel, laws, request);
  if (out.outcome.status == joint::JointStatus::kFailed) throw Refusal(out.outcome.message);
  out.metadata = std::move(metadata);
  for (const sites::Site& site : out.outcome.model.sites) out.siteLabels.push_back(site.label.empty() ? site.name : site.label);
  return out;
}

}  // namespace qfv::python
