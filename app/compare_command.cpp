#include "app/compare_command.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/calibrate_command.h"
#include "app/fit_options.h"
#include "app/stop_signals.h"
#include "fit/sites/model_comparison.h"
#include "io/terminal_text.h"
#include "job/model_fit.h"
#include "job/number_text.h"
#include "job/spectrum_job.h"

namespace qfv {

namespace {

namespace fs = std::filesystem;
using namespace batch;

const char* const kHelp = R"(Usage: qfv compare [options] MODEL.toml MODEL.toml... SPECTRUM...

Fits every site model to every spectrum and prints, per spectrum, a row a model: its
status, chi-square, degrees of freedom, reduced chi-square, AIC, AICc and BIC less the
least of each, and the F-test's p against the model above it (list nested models from the
simplest; "-" where the model adds no value). The preferred model has the least BIC
(chi-square + k ln n, k the values the data determine, n the channels): it is marked
with "*". The arguments ending in .toml are the models, the others the spectra.

  --fold auto|POINT, --calibrate KIND:..., --bounds FIRST,LAST, --profile FILE, --fix I,J
                      as qfv fit does them, for every model (--fix by each model's own
                      order of values)
  -j N                fits at once (0: one a core)
  -h, --help          this text

Exit status: 0 when every fit converged, 1 when some did not, 2 for a usage or input error.
)";

bool isModelName(const std::string& a) {
  if (a.size() < 5) return false;
  std::string end = a.substr(a.size() - 5);
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".toml";
}

std::string number(const char* format, double v) {
  if (!std::isfinite(v)) return "-";
  char s[48];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

}  // namespace

int runCompareCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  batch::StopSignalGuard stopSignals;
  auto fail = [&](const std::string& text) {
    std::fprintf(err, "qfv compare: %s\n", io::visibleText(text).c_str());
    return 2;
  };
  std::vector<std::string> modelFiles, rest;
  for (const std::string& a : args) {
    if (a == "-h" || a == "--help") {
      std::fputs(kHelp, out);
      return 0;
    }
    (isModelName(a) ? modelFiles : rest).push_back(a);
  }
  if (modelFiles.size() < 2) return fail("give at least two models (files ending in .toml) (qfv compare --help)");
  // The options the fit takes, read as qfv fit reads them.
  std::vector<std::string> fitArgs = rest;
  fitArgs.insert(fitArgs.begin(), {"--model", modelFiles[0]});
  FitOptions options;
  const std::string usage = parseFitOptions(fitArgs, options);
  if (!usage.empty()) return fail(usage + " (qfv compare --help)");
  if (!options.csv.empty() || !options.json.empty() || !options.plotDir.empty() || !options.exportDir.empty() ||
      options.chain || options.errors != ErrorMethod::kCovariance || !options.likelihoodProfile.empty())
    return fail("compare takes --fold, --calibrate, --bounds, --profile, --fix and -j only");

  std::vector<std::shared_ptr<const sites::SiteModel>> models;
  for (const std::string& file : modelFiles) {
    sites::SiteModel m;
    std::string problem = readModelFile(file, m);
    if (problem.empty()) problem = fixModelValues(m, options.fix);
    if (!problem.empty()) return fail(problem);
    models.push_back(std::make_shared<const sites::SiteModel>(std::move(m)));
  }
  std::error_code ec;
  FitSettings settings;
  if (!options.profile.empty()) {
    std::string text;
    if (!readText(options.profile, text)) return fail("--profile " + options.profile + ": cannot be read");
    settings.profile = fs::absolute(options.profile, ec).string();
  } else if (fs::exists("QFV.PIF", ec)) {
    settings.profile = fs::absolute("QFV.PIF", ec).string();
  }
  if (!options.calibrationFoil.empty()) {
    FoilScale scale;
    const std::string problem = foilScaleFromFile(options.calibrationFoil, scale);
    if (!problem.empty()) return fail("--calibrate foil:" + problem);
    options.calibration = scale.drive == DriveKind::kLinear ? CalibrationKind::kLinear : CalibrationKind::kSinusoidal;
    options.calibrationValue = typedValue(static_cast<float>(scale.scale));
    options.calibrationCentre = typedValue(static_cast<float>(scale.centre));
  }
  settings.fold = options.fold;
  settings.foldPoint = options.foldPoint;
  settings.calibration = options.calibration;
  settings.calibrationValue = options.calibrationValue;
  settings.calibrationCentre = options.calibrationCentre;
  settings.bounds = options.bounds;
  settings.boundFirst = options.boundFirst;
  settings.boundLast = options.boundLast;
  settings.stopRequested = [] { return stopSignal() != 0; };
  const SeriesInputs inputs = prepareSeries(settings, std::make_shared<const ParsedTmatrix>());

  // Every model on every spectrum, on -j threads; each fit on the thread's own session.
  const size_t spectra = options.spectra.size(), count = models.size() * spectra;
  std::vector<SpectrumOutcome> outcomes(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < count && !stopSignal();) {
      FitSettings own = settings;
      own.siteModel = models[k % models.size()];
      outcomes[k] = fitSpectrum(own, inputs, fs::absolute(options.spectra[k / models.size()], ec).string(), {});
    }
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < std::min<int>(options.jobs, static_cast<int>(count)); ++j) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (stopSignal()) {
    std::fprintf(err, "qfv compare: stopped by %s\n", stopSignalName(stopSignal()));
    return 128 + stopSignal();
  }

  int status = 0;
  size_t width = 5;
  std::vector<std::string> shownModels;
  for (const std::string& m : modelFiles) {
    shownModels.push_back(io::visibleText(m));
    width = std::max(width, shownModels.back().size());
  }
  for (size_t s = 0; s < spectra; ++s) {
    std::vector<sites::ComparedFit> fits;
    for (size_t m = 0; m < models.size(); ++m) {
      const SpectrumOutcome& o = outcomes[s * models.size() + m];
      if (o.status == FitStatus::kError) {
        std::fprintf(err, "qfv compare: %s: %s: %s\n", io::visibleText(options.spectra[s]).c_str(), shownModels[m].c_str(),
                     io::visibleText(o.message).c_str());
        status = 2;
      } else if (o.status != FitStatus::kConverged) {
        std::fprintf(err, "qfv compare: %s: %s: not converged: %s\n", io::visibleText(options.spectra[s]).c_str(),
                     shownModels[m].c_str(), io::visibleText(o.message).c_str());
        status = std::max(status, 1);
      }
      fits.push_back({modelFiles[m], o.status == FitStatus::kConverged && o.statisticsKnown, o.chiSquare,
                      static_cast<double>(o.details.degreesOfFreedom), o.statistics});
    }
    const sites::Comparison c = sites::compareFits(fits);
    std::fprintf(out, "%s\n", io::visibleText(options.spectra[s]).c_str());
    std::fprintf(out, "  %-*s  %-13s %10s %7s %8s %9s %9s %9s %10s\n", static_cast<int>(width), "model", "status", "chi2",
                 "dof", "reduced", "dAIC", "dAICc", "dBIC", "F-test p");
    for (size_t m = 0; m < models.size(); ++m) {
      const SpectrumOutcome& o = outcomes[s * models.size() + m];
      const sites::ComparisonRow& r = c.rows[m];
      const char* state = o.status == FitStatus::kConverged ? "converged" : o.status == FitStatus::kNotConverged ? "not converged" : "error";
      std::fprintf(out, "%c %-*s  %-13s %10s %7s %8s %9s %9s %9s %10s\n", static_cast<int>(m) == c.preferred ? '*' : ' ',
                   static_cast<int>(width), shownModels[m].c_str(), state, number("%.2f", fits[m].fitted ? o.chiSquare : NAN).c_str(),
                   number("%.1f", fits[m].fitted ? fits[m].degreesOfFreedom : NAN).c_str(),
                   number("%.3f", fits[m].fitted ? o.reducedChiSquare : NAN).c_str(), number("%.2f", r.deltaAic).c_str(),
                   number("%.2f", r.deltaAicc).c_str(), number("%.2f", r.deltaBic).c_str(),
                   r.fProbability < 0.0 ? "-" : number("%.3g", r.fProbability).c_str());
    }
    std::fprintf(out, "  preferred: %s\n", c.preferred >= 0 ? shownModels[static_cast<size_t>(c.preferred)].c_str() : "none (no fit converged)");
  }
  return status;
}

}  // namespace qfv
