#include "job/spectrum_job.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>

#include "program/profile.h"
#include "display/figure_module.h"
#include "display/fit_report.h"
#include "display/plot_file.h"
#include "fit/fit_driver.h"
#include "fit/normal_equations.h"
#include "fit/site_areas.h"
#include "io/input_file.h"
#include "io/number_io.h"
#include "io/unit.h"
#include "job/figure_data.h"
#include "job/fit_export.h"
#include "job/fit_input_checks.h"
#include "job/model_fit.h"
#include "spectrum/edit_helpers.h"
#include "spectrum/formats/spectrum_import.h"
#include "spectrum/spectrum_operations.h"
#include "spectrum/spectrum_reader.h"

namespace qfv::batch {

namespace {

namespace fs = std::filesystem;

SpectrumOutcome failure(const std::string& message) {
  SpectrumOutcome o;
  o.status = FitStatus::kError;
  o.message = message;
  return o;
}

// Values and errors by full index: the free parameters lead paramValues, the m-th fixed one
// is at entry 124 - m, and paramIndex gives the full index of each.
void collectParameters(FitResult& fitResult, SpectrumOutcome& o) {
  const int32_t free = fitResult.freeCount;
  const int32_t fixed = fitResult.fixedCount;
  const size_t n = static_cast<size_t>(free + fixed);
  o.values.assign(n, 0.0);
  o.errors.assign(n, std::numeric_limits<double>::quiet_NaN());
  o.fixed.assign(n, false);
  for (int32_t k = 1; k <= free; ++k) {
    const int32_t full = fitResult.paramIndex[static_cast<size_t>(k - 1)];
    if (full < 1 || full > static_cast<int32_t>(n)) continue;
    o.values[static_cast<size_t>(full - 1)] = fitResult.paramValues[static_cast<size_t>(k - 1)];
    o.errors[static_cast<size_t>(full - 1)] = paramError(fitResult, k);
  }
  for (int32_t m = 1; m <= fixed; ++m) {
    const size_t entry = static_cast<size_t>(kMaxParams - m);
    const int32_t full = fitResult.paramIndex[entry];
    if (full < 1 || full > static_cast<int32_t>(n)) continue;
    o.values[static_cast<size_t>(full - 1)] = fitResult.paramValues[entry];
    o.fixed[static_cast<size_t>(full - 1)] = true;
  }
}

// A number as the dialogs read a typed answer; false when it does not read.
bool typed(const std::string& text, float& value) { return parseNumber(text, value, false); }

std::string readerWhy(int32_t code) {
  return code == kReadUnknownFormat ? "it is neither an ASCII nor an unformatted spectrum"
         : code == kReadTitleFailed ? "its title cannot be read"
         : code == kReadCountFailed ? "a count cannot be read"
         : code == kReadNoChannels  ? "it holds no channels"
                                    : "it cannot be opened";
}

// A worker's session and its copy of the model as read, kept for the next spectrum: each
// spectrum overwrites them whole, so nothing of one reaches the next.
struct WorkerScratch {
  Session session;
  ConvertedModel asRead;
};

// The start-up state for the next spectrum fitted with the T-matrix, without copying the two
// records that cost most and that the spectrum writes before anything reads them: the model,
// which the T-matrix reader assigns whole, and the normal matrix, whose every element that
// the fit, its statistics, report and details read is written by that spectrum's fit (or
// cleared by a fit that fails before its first inverse).
void startUpForTmatrixFit(Session& s, const Session& from) {
  // Bound record by record, so that a record added to the session does not compile here
  // until it is copied or left out with a reason.
  auto& [spectrum, calibration, flags, profile, units, model, result, plot, menus, acquisition, names] = s;
  const auto& [spectrumFrom, calibrationFrom, flagsFrom, profileFrom, unitsFrom, modelFrom, resultFrom, plotFrom,
               menusFrom, acquisitionFrom, namesFrom] = from;
  (void)model;
  (void)modelFrom;
  spectrum = spectrumFrom;
  calibration = calibrationFrom;
  flags = flagsFrom;
  profile = profileFrom;
  units = unitsFrom;
  static_assert(std::is_trivially_copyable_v<FitResult> && std::is_standard_layout_v<FitResult>);
  static_assert(offsetof(FitResult, normalMatrix) + sizeof(FitResult::normalMatrix) == sizeof(FitResult),
                "the normal matrix ends the fit result");
  std::memcpy(static_cast<void*>(&result), &resultFrom, offsetof(FitResult, normalMatrix));
  plot = plotFrom;
  menus = menusFrom;
  acquisition = acquisitionFrom;
  names = namesFrom;
}

WorkerScratch& workerScratch() {
  thread_local const std::unique_ptr<WorkerScratch> scratch(new WorkerScratch);
  return *scratch;
}

}  // namespace

bool readText(const std::string& path, std::string& text) {
  return io::readInputFile(path, io::InputKind::kSpectrum, text).empty();
}

std::shared_ptr<const Session> startUpSession(const Profile& profile) {
  auto session = std::make_shared<Session>();
  setUpStartUpSession(*session, profile);
  return session;
}

void setUpStartUpSession(Session& s, const Profile& profile) {
  initSession(s);
  for (int n = 1; n <= 20; ++n) s.profile.iacs[n] = profile.iacs[n];
  s.profile.spectrumDir = profile.spectrumDir;
  s.profile.tmatrixDir = profile.tmatrixDir;
  applyDerivedValues(s);
  // No one is there to answer the stop question; the T-matrix comes from its file; the
  // report goes to its file alone.
  s.profile.option(Option::kInterruptFit) = 0;
  s.profile.option(Option::kTmatrixInput) = 0;
  s.profile.option(Option::kReportDevice) = -8;
}

namespace {

// The start-up session of the last series, kept for the next one with the same profile: a
// process that runs the command again and again (a program calling it, the benchmarks)
// does not make and clear its 130 KB each time.
std::shared_ptr<const Session> lastStartUpSession(const Profile& profile) {
  static std::mutex lock;
  static Profile lastProfile;
  static std::shared_ptr<const Session> last;
  std::lock_guard<std::mutex> hold(lock);
  const bool same = last && profile.iacs == lastProfile.iacs && profile.spectrumDir == lastProfile.spectrumDir &&
                    profile.tmatrixDir == lastProfile.tmatrixDir;
  if (!same) {
    last = startUpSession(profile);
    lastProfile = profile;
  }
  return last;
}

}  // namespace

bool errorsUndefined(const SpectrumOutcome& o) {
  for (size_t k = 0; k < o.errors.size(); ++k)
    if (!(k < o.fixed.size() && o.fixed[k]) && !std::isfinite(o.errors[k])) return true;
  return false;
}

std::string fileStem(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string fitWithTmatrix(Session& s, const ParsedTmatrix& tmatrix, const std::string& tmatrixName,
                           const std::vector<std::string>& start, const std::vector<int>& fix,
                           ConvertedModel& asRead, SpectrumOutcome& outcome) {
  const TmatrixOutcome t = applyTmatrix(s, tmatrix, asRead);
  if (!t.ok) return tmatrixName + ": " + (t.messages.empty() ? "" : t.messages.front().substr(2));

  ParameterRequest entry;
  for (const std::string& v : start) {
    float x = 0.0f;
    if (!typed(v, x)) return "the parameter entry did not take the start values (" + v + ")";
    entry.start.push_back(x);
  }
  entry.fix.assign(fix.begin(), fix.end());
  const ParameterOutcome p = enterParameters(s, tmatrix, entry);
  if (p.status != ParameterStatus::kEntered)
    return "the parameter entry did not take the start values (" + p.message + ")";

  FitRequest request;
  request.restartsWithinLimit = true;
  FitCallbacks quiet;
  const FitOutcome fit = startFit(s, request, quiet);
  if (!fit.problem.empty()) return "the fit stopped: " + fit.problem;

  const FitState& st = s.fitResult.state;
  outcome.status = st.converged ? FitStatus::kConverged : FitStatus::kNotConverged;
  if (!st.converged) {
    outcome.message = st.withinLimit ? "steps too small"
                      : s.profile.option(Option::kSkipPoints) == 1
                          ? "maximum number of iterations reached, " +
                                std::to_string(fitIterationLimit(s.profile.option(Option::kUnlimitedIterations))) +
                                " over the restarts of option 12 = 1"
                          : "maximum number of iterations reached";
  }
  outcome.iterations = st.iterationCount;
  outcome.chiSquare = st.chiSquare;
  outcome.reducedChiSquare = st.chiSquareReduced;
  outcome.misfit = st.misfit;
  outcome.misfitError = st.misfitError;
  collectParameters(s.fitResult, outcome);
  return {};
}

ProfileRead readProfileFile(const std::string& path, Profile& profile) {
  setDefaultProfile(profile);
  std::string text;
  if (!io::readWholeFile(path, text)) return ProfileRead::kCannotRead;
  Profile read = profile;
  if (!parseProfileText(text, read)) return ProfileRead::kNotProper;
  profile = read;
  return ProfileRead::kRead;
}

SeriesInputs prepareSeries(const FitSettings& settings, std::shared_ptr<const ParsedTmatrix> tmatrix) {
  SeriesInputs inputs;
  inputs.tmatrix = std::move(tmatrix);
  setDefaultProfile(inputs.profile);
  if (!settings.profile.empty()) {
    Profile read;
    inputs.profileProper = readProfileFile(settings.profile, read) == ProfileRead::kRead;
    if (inputs.profileProper) inputs.profile = read;
  }
  inputs.startUp = lastStartUpSession(inputs.profile);
  return inputs;
}

namespace {

// The spectrum's input warnings, from the bytes the reader takes; a file the reader did not
// take is read again within the spectrum's limit.
std::vector<std::string> inputWarnings(const std::string& path, int32_t readCode, const std::string& bytes) {
  if (readCode == 0) return spectrumInputWarnings(bytes);
  std::string whole;
  if (readCode != kReadUnknownFormat || !readText(path, whole)) return {};
  return spectrumInputWarnings(whole);
}

// The fold, the fit bounds and the calibration the settings ask for, or else the file's own
// velocity column; empty, or why the job stops.
std::string prepareSpectrum(Session& s, const FitSettings& settings, const std::vector<float>& velocities,
                            SpectrumOutcome& outcome) {
  if (settings.declaredFolded) s.flags.folded = true;
  float foldPoint = 0.0f;
  if (settings.fold != FoldMode::kNone) {
    FoldRequest fold;
    fold.automatic = settings.fold == FoldMode::kAuto;
    if (!fold.automatic && !typed(settings.foldPoint, fold.point)) return "cannot fold: Wrong input";
    const FoldOutcome folded = foldSpectrum(s, fold);
    if (folded.status == FoldStatus::kRefused) return "cannot fold: " + folded.message.substr(1);
    if (folded.status == FoldStatus::kPointOutside)
      return "cannot fold at " + settings.foldPoint + ": the point lies outside channels 1 to " +
             std::to_string(s.spectrum.channelCount);
    foldPoint = folded.point;
  }

  if (settings.bounds) {
    const int32_t channels = s.spectrum.channelCount;
    const FitBoundsOutcome b = setFitBounds(s, {settings.boundFirst, settings.boundLast});
    if (!b.ok || b.first != settings.boundFirst || b.last != settings.boundLast)
      return "the fit bounds " + std::to_string(settings.boundFirst) + "," + std::to_string(settings.boundLast) +
             " do not suit a spectrum of " + std::to_string(channels) + " channels (the dialog took " +
             std::to_string(b.first) + "," + std::to_string(b.last) + ")";
  }

  if (settings.fold != FoldMode::kNone) {
    outcome.foldPoint = mirrorPoint(foldPoint).point;  // as the fold took it, on half channels
    outcome.foldFrom = settings.fold == FoldMode::kAuto ? "search" : settings.foldFromFoil ? "foil" : "given";
  }
  if (settings.calibration != CalibrationKind::kNone) {
    CalibrationRequest cal;
    cal.linear = settings.calibration == CalibrationKind::kLinear;
    cal.reversedAllowed = true;
    s.profile.option(Option::kCalibrationType) = cal.linear ? 0 : 1;
    float value = 0.0f;
    if (!typed(settings.calibrationValue, value) || !typed(settings.calibrationCentre, cal.centre))
      return "cannot calibrate: Wrong input";
    (cal.linear ? cal.factor : cal.amplitude) = value;
    const CalibrationOutcome c = calibrate(s, cal);
    if (c.status != CalibrationStatus::kCalibrated) return "cannot calibrate: " + c.message;
    if (!c.warning.empty())
      outcome.warning = "the zero-velocity channel " + settings.calibrationCentre + " lies outside 0 to " +
                        std::to_string(s.spectrum.channelCount) + " (the calibration says: Value may be wrong)";
  } else if (!velocities.empty()) {
    // Folded here, the file's channels are halved; declared folded, they are the column's.
    if (s.flags.folded && !settings.declaredFolded)
      outcome.warning = "the file's velocity column does not fit the folded channels: no velocity scale (give one with --calibrate)";
    else
      applyFileVelocities(s, velocities);
    outcome.fileVelocities = !s.flags.folded || settings.declaredFolded;
  }
  return {};
}

SpectrumOutcome jobOnSpectrum(Session& s, ConvertedModel& converted, const FitSettings& settings,
                              const SeriesInputs& inputs, const SpectrumRequest& request) {
  if (!inputs.profileProper)
    return failure(settings.profile + ": not a proper profile (23 lines: 20 options, two directories, EPIF)");
  const std::string& spectrumPath = request.path;
  const std::string spectrumName = fs::path(spectrumPath).filename().string();
  if (inputs.startUp) {
    if (settings.siteModel)
      s = *inputs.startUp;
    else
      startUpForTmatrixFit(s, *inputs.startUp);
  }

  if (request.loaded) {
    loadSpectrum(s, *request.loaded);
  } else {
    const DecodedSpectrum& spectrum = request.file->spectrum;
    const SpectrumReadOutcome read = loadDecodedSpectrum(s, spectrum, spectrumName);
    if (read.readerCode == kReadFormatError)
      return failure("cannot read the spectrum" +
                     (spectrum.format == SpectrumFormat::kUnknown ? std::string() : " as " + decodedFormatName(spectrum)) +
                     ": " + read.message);
    if (!read.ok)
      return failure(std::string("cannot read the spectrum: ") + readerWhy(read.readerCode) + " (" + read.message + ")");
    s.fitResult.state.iterationCount = 0;
    s.flags.corrected = false;
  }

  SpectrumOutcome outcome;
  const std::string refused =
      prepareSpectrum(s, settings, request.loaded ? request.loaded->velocities : request.file->spectrum.velocities, outcome);
  if (!refused.empty()) return failure(refused);
  if (request.prepareOnly) {
    outcome.status = FitStatus::kConverged;
    return outcome;
  }

  if (settings.siteModel) {
    fitSiteModel(s, *settings.siteModel, settings, spectrumPath, request.start, outcome);
    return outcome;
  }

  // The parameter entry packs the model to its free parameters; the sites and their areas
  // need every column as read.
  // Kept from spectrum to spectrum: on the same scale the T-matrix is not converted again.
  const std::string problem =
      fitWithTmatrix(s, *inputs.tmatrix, settings.tmatrix, request.start, settings.fix, converted, outcome);
  const FitModel& asRead = converted.model;
  if (!problem.empty()) return failure(problem);
  const float readScale = s.calibration.calFactor;

  // The figure and the numbers come first: on a sinusoidal scale the report puts statistics
  // of its own into the fit result.
  outcome.details = collectDetails(s, asRead, readScale, std::vector<float>(outcome.values.begin(), outcome.values.end()));
  // What a comparison of models needs: chi-square as -2 ln L, the free parameters, the channels.
  {
    const double k = static_cast<double>(outcome.details.freeFull.size()), dof = outcome.details.degreesOfFreedom;
    sites::setInformationCriteria(outcome.statistics, outcome.chiSquare, k, dof + k);
    outcome.statistics.chiSquareProbability = sites::chiSquareUpperTail(outcome.chiSquare, dof);
    outcome.statisticsKnown = true;
  }
  for (SiteArea& area : outcome.details.sites)
    for (const auto& [name, label] : settings.siteLabels)
      if (area.name == name) area.label = label;
  const bool files = !settings.plotDir.empty() || !settings.exportDir.empty();
  if (files || settings.keepSites || settings.keepCurves || settings.keepFigure) outcome.sites = groupSites(asRead);
  const std::vector<SiteLines>& sites = outcome.sites;
  if (settings.keepCurves) outcome.curves = curvesOf(s, sites);
  if (!settings.plotDir.empty() || settings.keepFigure) {
    FigureRequest figureRequest;
    figureRequest.yAxis = settings.yAxis;
    figureRequest.sites = sites;
    if (outcome.status == FitStatus::kNotConverged) figureRequest.notice = "not converged";
    Figure drawn = figureFromSession(s, figureRequest);
    // A label is UTF-8 already: it replaces the name the figure converted from the code page.
    for (size_t k = 0; k < drawn.sites.size() && k < sites.size(); ++k)
      for (const auto& [name, label] : settings.siteLabels)
        if (sites[k].name == name) drawn.sites[k].name = label;
    drawn.page = settings.figurePage;
    auto figure = std::make_shared<const Figure>(std::move(drawn));
    if (settings.keepFigure) outcome.figure = figure;
    if (!settings.plotDir.empty()) {
      std::string error;
      const bool written =
          settings.figureDataDir.empty()
              ? writeFigureFilesFromModule(*figure, (fs::path(settings.plotDir) / fileStem(spectrumName)).string(),
                                           error, settings.plotFormats)
              : saveFigureData(*figure,
                               (fs::path(settings.figureDataDir) / (fileStem(spectrumName) + ".fig")).string(), error);
      if (!written) {
        outcome.status = FitStatus::kError;
        outcome.message = error;
        return outcome;
      }
    }
  }
  if (!settings.exportDir.empty()) {
    const std::string path = (fs::path(settings.exportDir) / (fileStem(spectrumName) + ".tsv")).string();
    if (!writeCurveTable(s, path, sites)) {
      outcome.status = FitStatus::kError;
      outcome.message = path + ": cannot be written";
      return outcome;
    }
  }
  if (!settings.reportDir.empty()) {
    const fs::path report = fs::path(settings.reportDir) / (fileStem(spectrumName) + ".REP");
    if (!writeReport(s, {report.string()}).ok) {
      outcome.status = FitStatus::kError;
      outcome.message = report.string() + ": the report cannot be written";
      return outcome;
    }
  }

  return outcome;
}

}  // namespace

SpectrumFile readSpectrumForFit(const std::string& spectrumPath, SpectrumFormat format) {
  std::string bytes;
  const int32_t readCode = readSpectrumBytes(spectrumPath, bytes);
  SpectrumFile file;
  file.spectrum = decodeAnySpectrum(readCode, bytes, format);
  // What the DOS reader takes otherwise than meant concerns the files it reads.
  const SpectrumFormat read = file.spectrum.format;
  if (read == SpectrumFormat::kAsc || read == SpectrumFormat::kUnf || readCode != 0)
    file.inputWarnings = inputWarnings(spectrumPath, readCode, bytes);
  file.inputWarnings.insert(file.inputWarnings.end(), file.spectrum.notes.begin(), file.spectrum.notes.end());
  return file;
}

void loadSpectrum(Session& s, const LoadedSpectrum& r) {
  const bool intensity = s.spectrum.intensityMode;
  s.spectrum = r.data;
  s.spectrum.intensityMode = intensity;
  s.profile.option(Option::kSpectrumFormat) = r.format;
  s.flags.divided = r.divided;
  s.flags.folded = r.folded;
  s.flags.hasSpectrum = true;
  s.fitResult.state.iterationCount = 0;
  s.flags.corrected = false;
}

LoadedSpectrum loadedSpectrumOf(const Session& s) {
  LoadedSpectrum r;
  r.data = s.spectrum;
  r.divided = s.flags.divided;
  r.folded = s.flags.folded;
  r.format = s.profile.option(Option::kSpectrumFormat);
  return r;
}

namespace {

// What the outcome says of the spectrum's file: the format read, and its velocity column.
void nameTheFile(const FitSettings& settings, const SpectrumRequest& request, SpectrumOutcome& o) {
  o.format = request.loaded ? request.loaded->formatName : decodedFormatName(request.file->spectrum);
  const std::vector<float>& velocities = request.loaded ? request.loaded->velocities : request.file->spectrum.velocities;
  if (settings.calibration != CalibrationKind::kNone && !velocities.empty())
    o.inputWarnings.push_back("the file's velocity column is not used: --calibrate gives the scale");
  if (o.fileVelocities) o.details.calibration = "velocity column";
}

}  // namespace

SpectrumOutcome runSpectrumJob(Session& s, ConvertedModel& asRead, const FitSettings& settings,
                               const SeriesInputs& inputs, const SpectrumRequest& request) {
  if (request.loaded || request.file) {
    SpectrumOutcome o = jobOnSpectrum(s, asRead, settings, inputs, request);
    nameTheFile(settings, request, o);
    return o;
  }
  const SpectrumFile file = readSpectrumForFit(request.path, settings.format);
  SpectrumRequest read = request;
  read.file = &file;
  SpectrumOutcome o = jobOnSpectrum(s, asRead, settings, inputs, read);
  nameTheFile(settings, read, o);
  o.inputWarnings.insert(o.inputWarnings.begin(), file.inputWarnings.begin(), file.inputWarnings.end());
  return o;
}

SpectrumOutcome fitSpectrumFile(const FitSettings& settings, const SeriesInputs& inputs, const std::string& spectrumPath,
                                const std::vector<std::string>& start, SpectrumFile file) {
  WorkerScratch& scratch = workerScratch();
  SpectrumRequest request;
  request.path = spectrumPath;
  request.start = start;
  request.file = &file;
  SpectrumOutcome o = runSpectrumJob(scratch.session, scratch.asRead, settings, inputs, request);
  o.inputWarnings.insert(o.inputWarnings.begin(), file.inputWarnings.begin(), file.inputWarnings.end());
  return o;
}

SpectrumOutcome fitSpectrum(const FitSettings& settings, const SeriesInputs& inputs, const std::string& spectrumPath,
                            const std::vector<std::string>& start) {
  return fitSpectrumFile(settings, inputs, spectrumPath, start, readSpectrumForFit(spectrumPath, settings.format));
}

}  // namespace qfv::batch
