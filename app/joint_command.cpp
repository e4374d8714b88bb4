#include "app/joint_command.h"

#include <algorithm>
#include <cmath>

#include "app/fit_output.h"
#include "app/joint_files.h"
#include "app/joint_json.h"
#include "app/joint_tables.h"
#include "app/series_figures.h"
#include "app/stop_signals.h"
#include "fit/joint/joint_fit.h"
#include "fit/joint/series_channels.h"
#include "io/terminal_text.h"
#include "io/unit.h"
#include "platform/cp437.h"
#include "spectrum/metadata.h"

namespace qfv::batch {

namespace {

constexpr int kUsageOrInput = 2;

// Text from files as it may go to a terminal, its control bytes shown as the other commands show them.
std::string shown(const std::string& text) { return io::visibleText(text); }

std::string valueText(const std::string& name, double value, double error, bool fixed) {
  char plain[40];
  std::snprintf(plain, sizeof plain, "%.7g", value);
  if (fixed) return name + " = " + plain + " (fixed)";
  if (!std::isfinite(error)) return name + " = " + plain + " \u00b1 undefined";
  return name + " = " + roundedValue(value, error);
}

const char* statusText(joint::JointStatus s) {
  return s == joint::JointStatus::kConverged ? "converged" : s == joint::JointStatus::kNotConverged ? "NOT CONVERGED" : "stopped";
}

}  // namespace

int runJointFit(const FitOptions& options, const FitSettings& given, const sites::SiteModel& model,
                const std::vector<std::string>& spectra, const std::string& calibrationLabel, std::FILE* out,
                std::FILE* err) {
  auto fail = [&](const std::string& text) {
    std::fflush(out);
    std::fprintf(err, "qfv fit: %s\n", shown(text).c_str());
    return kUsageOrInput;
  };
  const joint::JointRead read = joint::readJointFile(options.model, model);
  if (!read.ok) return fail(read.message);
  metadata::Sources sources;
  if (!options.metadata.empty()) {
    metadata::TableRead t = metadata::readMetadataFile(options.metadata);
    if (!t.ok) return fail("--metadata " + t.message);
    sources.table = std::make_shared<const metadata::MetadataTable>(std::move(t.table));
  }
  if (!options.metadataFromName.empty()) {
    std::string error;
    sources.pattern = metadata::NamePattern::compile(options.metadataFromName, error);
    if (!sources.pattern) return fail("--metadata-from-name: " + error);
  }

  // Each spectrum read, folded, bounded and calibrated as its own fit would be; its channels
  // are taken where that fit would start.
  joint::JointRequest request;
  request.threads = options.jobs;
  request.stop = [] { return stopSignal() != 0; };
  std::vector<metadata::Values> values;
  FitSettings settings = given;
  settings.siteModel = std::make_shared<const sites::SiteModel>(model);
  const SeriesInputs inputs = prepareSeries(settings, nullptr);
  Session session;
  ConvertedModel converted;
  for (size_t i = 0; i < spectra.size(); ++i) {
    if (stopSignal()) break;
    SpectrumRequest job;
    job.path = spectra[i];
    job.prepareOnly = true;
    const SpectrumOutcome prepared = runSpectrumJob(session, converted, settings, inputs, job);
    if (prepared.status == FitStatus::kError) return fail(options.spectra[i] + ": " + prepared.message);
    for (const std::string& w : prepared.inputWarnings)
      std::fprintf(err, "qfv fit: %s: warning: %s\n", shown(options.spectra[i]).c_str(), shown(w).c_str());
    if (!prepared.warning.empty())
      std::fprintf(err, "qfv fit: %s: warning: %s\n", shown(options.spectra[i]).c_str(), shown(prepared.warning).c_str());
    joint::JointSpectrum spectrum;
    spectrum.name = options.spectra[i];
    joint::channelsFromSession(session, spectrum);
    metadata::Values v;
    if (!sources.empty()) {
      const std::string title = cp437ToUtf8(session.spectrum.title.trimmed());
      const std::string problem = metadata::spectrumValues(sources, options.spectra[i], title, v);
      if (!problem.empty()) return fail(problem);
    }
    spectrum.metadata = v;
    request.spectra.push_back(std::move(spectrum));
    values.push_back(std::move(v));
  }
  joint::JointOutcome o;
  if (!stopSignal()) {
    o = joint::fitJoint(model, read.laws, request);
    if (o.status == joint::JointStatus::kFailed) return fail(o.message);
  }
  if (stopSignal() || o.status == joint::JointStatus::kStopped) {
    std::fprintf(err, "qfv fit: stopped by %s\n", stopSignalName(stopSignal()));
    return 128 + stopSignal();
  }

  const std::vector<std::string> columns = metadataColumns(values);
  bool undefined = false;
  for (size_t k = 0; k < o.spectra.size(); ++k) {
    const joint::JointSpectrumResult& r = o.spectra[k];
    std::string line = shown(options.spectra[k]) + ":";
    for (const auto& [name, value] : values[k]) line += " " + shown(name) + " " + shown(value) + ",";
    char text[96];
    std::snprintf(text, sizeof text, " chi2 %.2f over %d channels; ", r.chiSquare, r.weightedChannels);
    line += text;
    for (size_t p = 0; p < r.parameters.size(); ++p) {
      const sites::FittedValue& v = r.parameters[p];
      undefined = undefined || (!v.fixed && !std::isfinite(v.error));
      line += (p ? ", " : "") + valueText(v.name, v.value, v.error, v.fixed);
      if (const joint::ParameterLaw* law = read.laws.lawOf(static_cast<int>(p))) line += std::string(" (") + joint::lawName(law->kind) + ")";
    }
    for (const sites::DistributionResult& d : r.distributions) {
      undefined = undefined || !std::isfinite(d.meanError) || !std::isfinite(d.sigmaError) || !std::isfinite(d.areaError);
      line += ", " + valueText(d.site + ".mean", d.mean, d.meanError, false) + ", " +
              valueText(d.site + ".sigma", d.sigma, d.sigmaError, false) + ", " +
              valueText(d.site + ".area", d.area, d.areaError, false);
    }
    line += "; sites:";
    for (size_t s = 0; s < r.sites.size(); ++s) {
      const sites::SiteAreaValue& a = r.sites[s];
      line += (s ? ", " : " ") + a.name + " area = " + roundedValue(a.area, a.areaError) + " (" +
              roundedValue(100.0 * a.fraction, 100.0 * a.fractionError) + " %)";
    }
    std::fprintf(out, "%s\n", shown(line).c_str());
  }
  std::string series = "joint fit of " + std::to_string(o.spectra.size()) + " spectra: " + statusText(o.status);
  if (o.status == joint::JointStatus::kNotConverged) series += " (" + o.message + ")";
  char text[160];
  std::snprintf(text, sizeof text, ", %d iterations, chi2 %.2f (reduced %.3f, %d degrees of freedom)", o.iterations,
                o.chiSquare, o.reducedChiSquare, o.degreesOfFreedom);
  series += text;
  for (size_t k = 0; k < o.values.size(); ++k) {
    const joint::JointValueResult& v = o.values[k];
    undefined = undefined || (!v.fixed && !std::isfinite(v.error));
    series += (k ? ", " : "; ") + valueText(v.name, v.value, v.error, v.fixed);
  }
  if (!calibrationLabel.empty()) series += "; calibration " + calibrationLabel;
  std::fprintf(out, "%s\n", shown(series).c_str());
  std::fflush(out);

  const JointTableInput tables{model, read.laws, o, options.spectra, values};
  if (!options.csv.empty() && !io::replaceFileAtomically(options.csv, jointWideTable(tables)))
    return fail("--csv " + options.csv + ": cannot be written");
  if (!options.table.empty() && !io::replaceFileAtomically(options.table, jointTidyTable(tables)))
    return fail("--table " + options.table + ": cannot be written");
  if (!options.json.empty() && !io::replaceFileAtomically(options.json, jointJson(tables, options.model)))
    return fail("--json " + options.json + ": cannot be written");
  {
    const std::string problem = writeJointSpectrumFiles(settings, inputs, o, spectra, options.spectra, options.jobs, request.stop);
    if (!problem.empty()) return fail(problem);
    if (stopSignal()) {
      std::fprintf(err, "qfv fit: stopped by %s\n", stopSignalName(stopSignal()));
      return 128 + stopSignal();
    }
  }
  if (!options.trend.empty()) {
    std::string problem, lawVariable;
    for (const joint::ParameterLaw& l : read.laws.laws)
      if (lawVariable.empty()) lawVariable = l.variable;
    const std::string variable = trendVariable(values, options.trendVariable, lawVariable, problem);
    SeriesFigure figure;
    if (problem.empty()) figure = jointTrend(tables, trendNames(options.trend), variable, problem);
    if (!problem.empty()) return fail(problem);
    figure.page = settings.figurePage;
    std::string error;
    if (!writeSeriesFigureFilesFromModule(figure, settings.plotDir + "/trend", error, settings.plotFormats)) return fail(error);
  }
  if (options.stack) {
    SeriesFigure figure = jointStack(tables, request.spectra);
    figure.page = settings.figurePage;
    std::string error;
    if (!writeSeriesFigureFilesFromModule(figure, settings.plotDir + "/stack", error, settings.plotFormats)) return fail(error);
  }
  return o.status == joint::JointStatus::kConverged && !undefined ? 0 : 1;
}

}  // namespace qfv::batch
