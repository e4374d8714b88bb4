#include "python/engine.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "program/profile.h"
#include "display/fit_report.h"
#include "io/format.h"
#include "fit/sites/model_file.h"
#include "io/input_file.h"
#include "io/number_io.h"
#include "io/unit.h"
#include "job/fit_details.h"
#include "job/model_fit.h"
#include "job/number_text.h"
#include "platform/cp437.h"
#include "spectrum/calibration.h"
#include "spectrum/formats/spectrum_import.h"
#include "spectrum/spectrum_operations.h"
#include "spectrum/spectrum_reader.h"

namespace qfv::python {

namespace {

namespace fs = std::filesystem;
using batch::FitStatus;
using batch::SpectrumOutcome;

// Text from Python is UTF-8; the records hold code page 437 (what has no place there is '?').
std::string utf8ToCp437(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
      out += '?';
      ++i;
      continue;
    }
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
    const uint8_t code = c < 0x80 ? static_cast<uint8_t>(c) : unicodeToCp437(c);
    out += code == 0 && c != 0 ? '?' : static_cast<char>(code);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string readerWhy(int32_t code) {
  return code == kReadUnknownFormat ? "it is neither an ASCII nor an unformatted spectrum"
         : code == kReadTitleFailed ? "its title cannot be read"
         : code == kReadCountFailed ? "a count cannot be read"
         : code == kReadNoChannels  ? "it holds no channels"
                                    : "it cannot be opened";
}

// A session as qfv fit starts one.
std::unique_ptr<Session> newSession(const Profile& profile) {
  auto session = std::make_unique<Session>();
  batch::setUpStartUpSession(*session, profile);
  return session;
}

SpectrumRecord recordOf(const Session& s) { return batch::loadedSpectrumOf(s); }

Profile defaultProfile() {
  Profile p;
  setDefaultProfile(p);
  return p;
}

// FIT F1 as qfv fit answers it; returns the warning of a centre outside the spectrum.
std::string applyCalibration(Session& s, const CalibrationSpec& c) {
  CalibrationRequest cal;
  cal.linear = c.linear;
  cal.reversedAllowed = true;
  s.profile.option(Option::kCalibrationType) = cal.linear ? 0 : 1;
  float value = 0.0f;
  if (!parseNumber(c.value, value, false) || !parseNumber(c.centre, cal.centre, false))
    throw Refusal("cannot calibrate: Wrong input");
  (cal.linear ? cal.factor : cal.amplitude) = value;
  const CalibrationOutcome o = calibrate(s, cal);
  if (o.status != CalibrationStatus::kCalibrated) throw Refusal("cannot calibrate: " + o.message);
  if (o.warning.empty()) return {};
  return "the zero-velocity channel " + c.centre + " lies outside 0 to " + std::to_string(s.spectrum.channelCount) +
         " (the calibration says: Value may be wrong)";
}

// A date and a time no report holds (code page 437 has no character 1 or 2 in a report).
const std::string kDateMark(12, '\x01');
const std::string kTimeMark(12, '\x02');

// What the report's A12 field makes of a text.
std::string reportField(const std::string& text) { return io::formatRecords("(A12)", {text}).front(); }
// The counts the fit saw and the standard error of each, as its weights take them.
void keepSpectrum(const Session& s, FitOutput& out) {
  const auto n = static_cast<size_t>(s.spectrum.channelCount);
  const float* c = s.spectrum.counts.data();
  out.counts.assign(c, c + n);
  out.sigma.resize(n);
  for (size_t i = 0; i < n; ++i)
    out.sigma[i] = s.flags.divided ? c[n + i] : c[i] > 0.0f ? std::sqrt(c[i]) : 0.0f;
  out.spectrumName = s.spectrum.fileName.trimmed();
}

// The spectrum's job on session s, as qfv fit runs it with the input's answers; prepareOnly:
// only read, fold, bound and calibrate it.
void fitSession(Session& s, const FitInput& input, FitOutput& out, const StopFlag* stop, bool prepareOnly = false) {
  batch::FitSettings settings;
  settings.siteModel = input.siteModel;
  if (stop) settings.stopRequested = [stop] { return stop->load(std::memory_order_relaxed); };
  if (input.tmatrix) settings.tmatrix = input.tmatrix->fileName;
  settings.fix = input.fix;
  if (input.bounds) {
    settings.bounds = true;
    settings.boundFirst = input.bounds->first;
    settings.boundLast = input.bounds->second;
  }
  if (input.calibration) {
    settings.calibration = input.calibration->linear ? batch::CalibrationKind::kLinear : batch::CalibrationKind::kSinusoidal;
    settings.calibrationValue = input.calibration->value;
    settings.calibrationCentre = input.calibration->centre;
  }
  settings.keepSites = true;
  settings.bootstrapCopies = input.bootstrapCopies;
  settings.residualBootstrap = input.residualBootstrap;
  settings.bootstrapJobs = input.bootstrapJobs;
  settings.likelihoodProfile = input.likelihoodProfile;
  // The curves when asked, for either kind of model.
  settings.keepCurves = input.keepCurves;
  batch::SeriesInputs inputs;
  inputs.tmatrix = input.tmatrix;
  inputs.profile = input.profile;
  batch::SpectrumRequest request;
  // A site model starts from its own values here.
  if (input.tmatrix) request.start = input.start;
  request.loaded = &input.spectrum;
  request.prepareOnly = prepareOnly;
  // Kept from fit to fit in this thread: on the same scale the T-matrix is not converted again.
  thread_local const std::unique_ptr<ConvertedModel> converted = std::make_unique<ConvertedModel>();
  out.outcome = batch::runSpectrumJob(s, *converted, settings, inputs, request);
  if (out.outcome.status == FitStatus::kError) throw Refusal(out.outcome.message);
  out.keptCurves = settings.keepCurves;
  if (out.keptCurves)
    for (const SiteLines& site : out.outcome.sites) out.curveSites.push_back(site.name);
  out.outcome.sites = {};
  out.fitted = true;
  out.fitFirst = s.spectrum.fitFirst;
  out.fitLast = s.spectrum.fitLast;
  VelocityScale& v = out.scale;
  v.calibrated = s.flags.calibrated;
  v.linear = !s.flags.calibrated || s.flags.linearScale;
  v.factor = s.calibration.calFactor;
  v.centre = s.calibration.calCentre;
  v.channelCount = s.spectrum.channelCount;
  if (!v.linear) v.sinusoidal.assign(s.calibration.velocity.begin(), s.calibration.velocity.begin() + v.channelCount);
  // The report is made now, on the session it describes, with marks where its date and time go.
  if (input.tmatrix) out.report = fitReportText(s, kDateMark, kTimeMark);
  // What a figure of the result draws: with the curves, the counts they fit.
  if (out.keptCurves) keepSpectrum(s, out);
}

bool finiteValues(const SpectrumOutcome& o) {
  return std::all_of(o.values.begin(), o.values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

float typedNumber(const std::string& text, const std::string& what) {
  float v = 0.0f;
  if (!parseNumber(text, v, false)) throw Refusal(what + ": Wrong input");
  return v;
}

std::string typedText(double value) {
  char s[40];
  const auto r = std::to_chars(s, s + sizeof s, value);
  return std::string(s, r.ptr);
}

SpectrumRecord spectrumFromCounts(const std::vector<float>& counts, const std::vector<float>* errors,
                                  const std::string& title, const std::string& name) {
  constexpr size_t kHalf = kMaxChannels / 2;
  if (counts.empty()) throw Refusal("a spectrum holds at least one channel");
  if (counts.size() > static_cast<size_t>(kMaxChannels))
    throw Refusal("a spectrum holds at most " + std::to_string(kMaxChannels) + " channels, not " +
                  std::to_string(counts.size()));
  if (errors && (counts.size() != kHalf || errors->size() != kHalf))
    throw Refusal("a divided spectrum has " + std::to_string(kHalf) + " channels and " + std::to_string(kHalf) +
                  " errors, not " + std::to_string(counts.size()) + " and " + std::to_string(errors->size()));
  if (errors && !(counts[0] > -1.0f))
    throw Refusal("the first ratio of a divided spectrum must be above -1 (the file marks the division by its sign)");
  auto session = std::make_unique<Session>();
  Session& s = *session;
  initSession(s);
  s.spectrum.title = Title(utf8ToCp437(title));
  std::copy(counts.begin(), counts.end(), s.spectrum.counts.begin());
  s.spectrum.channelCount = static_cast<int32_t>(counts.size());
  if (errors) {
    // As a divided file holds it: the ratios, then their errors, the first ratio marked.
    std::copy(errors->begin(), errors->end(), s.spectrum.counts.begin() + kHalf);
    s.spectrum.counts[0] = flippedDividedMark(s.spectrum.counts[0]);
    s.spectrum.channelCount = kMaxChannels;
  }
  finishSpectrumLoad(s, kReadAscii);
  if (!name.empty()) s.spectrum.fileName = FileName(name);
  return recordOf(s);
}

SpectrumRecord readSpectrumFile(const std::string& path, const std::string& format) {
  const SpectrumFormat named = format.empty() ? SpectrumFormat::kUnknown : spectrumFormatNamed(format);
  if (!format.empty() && named == SpectrumFormat::kUnknown)
    throw Refusal("format takes " + spectrumFormatNames() + ", not " + format);
  auto session = std::make_unique<Session>();
  Session& s = *session;
  initSession(s);
  std::string bytes;
  const int32_t code = readSpectrumBytes(path, bytes);
  const DecodedSpectrum decoded = decodeAnySpectrum(code, bytes, named);
  const SpectrumReadOutcome read = loadDecodedSpectrum(s, decoded, fs::path(path).filename().string());
  if (read.readerCode == kReadFormatError)
    throw ReadFailure(path + ": cannot read the spectrum" +
                      (decoded.format == SpectrumFormat::kUnknown ? std::string() : " as " + decodedFormatName(decoded)) +
                      ": " + read.message);
  if (!read.ok)
    throw ReadFailure(path + ": cannot read the spectrum: " + readerWhy(read.readerCode) + " (" + read.message + ")");
  SpectrumRecord r = recordOf(s);
  r.formatName = decodedFormatName(decoded);
  r.velocities = decoded.velocities;
  r.notes = decoded.notes;
  return r;
}

Profile profileWith(const std::vector<std::pair<int, int32_t>>& options) {
  Profile p = defaultProfile();
  for (const auto& [number, value] : options) {
    if (number < 1 || number > 20) throw Refusal("there is no option " + std::to_string(number) + " (1 to 20)");
    p.iacs[static_cast<size_t>(number)] = value;
  }
  return p;
}

Profile readProfileFile(const std::string& path) {
  Profile p;
  const batch::ProfileRead read = batch::readProfileFile(path, p);
  if (read == batch::ProfileRead::kCannotRead) throw ReadFailure(path + ": cannot be read");
  if (read == batch::ProfileRead::kNotProper)
    throw ReadFailure(path + ": not a proper profile (23 lines: 20 options, two directories, EPIF)");
  return p;
}

FoldResult fold(const SpectrumRecord& spectrum, const std::optional<std::string>& point) {
  auto session = newSession(defaultProfile());
  Session& s = *session;
  batch::loadSpectrum(s, spectrum);
  FoldRequest request;
  request.automatic = !point.has_value();
  if (point) request.point = typedNumber(*point, "cannot fold");
  const FoldOutcome o = foldSpectrum(s, request);
  if (o.status == FoldStatus::kRefused) throw Refusal("cannot fold: " + o.message.substr(1));
  if (o.status == FoldStatus::kPointOutside)
    throw Refusal("cannot fold at " + (point ? *point : typedText(o.point)) + ": the point lies outside channels 1 to " +
                  std::to_string(s.spectrum.channelCount));
  // The file's velocity column does not fit the folded channels.
  SpectrumRecord folded = recordOf(s);
  folded.formatName = spectrum.formatName;
  return {folded, o.point};
}

std::vector<double> velocities(const CalibrationSpec& c, const SpectrumRecord& spectrum, const Profile& profile) {
  auto session = newSession(profile);
  Session& s = *session;
  batch::loadSpectrum(s, spectrum);
  applyCalibration(s, c);
  std::vector<double> v;
  for (int32_t n = 1; n <= s.spectrum.channelCount; ++n) v.push_back(channelVelocity(s, n));
  return v;
}

std::shared_ptr<const FoilCalibration> calibrateFoilSpectrum(const SpectrumRecord& spectrum, bool linear,
                                                             const double* sourceShiftMmPerS, double maxResidualMmPerS) {
  if (spectrum.divided) throw Refusal("a divided spectrum (counts and their errors) is not a foil spectrum");
  FoilRequest request;
  request.counts.assign(spectrum.data.counts.begin(), spectrum.data.counts.begin() + spectrum.data.channelCount);
  request.folded = spectrum.folded;
  request.drive = linear ? DriveKind::kLinear : DriveKind::kSinusoidal;
  request.maxResidualMmPerS = maxResidualMmPerS;
  request.sourceShiftKnown = sourceShiftMmPerS != nullptr;
  if (sourceShiftMmPerS) request.sourceShiftMmPerS = *sourceShiftMmPerS;
  auto c = std::make_shared<FoilCalibration>(calibrateFoil(request));
  if (c->status != FoilStatus::kOk) throw Refusal("cannot calibrate the foil: " + c->message);
  return c;
}

TmatrixModel readTmatrixFile(const std::string& path) {
  std::string text;
  if (std::string why = io::readInputFile(path, io::InputKind::kTmatrix, text); !why.empty())
    throw ReadFailure(path + ": " + why);
  return tmatrixFromText(text, path);
}

TmatrixModel tmatrixFromText(const std::string& text, const std::string& path) {
  auto parsed = std::make_shared<ParsedTmatrix>(parseTmatrix(text, fs::path(path).filename().string()));
  if (parsed->status == TmatrixReadStatus::kBadInput)
    throw ReadFailure(path + ": T-matrix format error: the counts of its header are out of range (BAD INPUT)");
  if (parsed->status != TmatrixReadStatus::kOk)
    throw ReadFailure(parsed->endedEarly
                          ? path + ": T-matrix format error: the file ends after line " + std::to_string(parsed->errorLine)
                          : path + ":" + std::to_string(parsed->errorLine) + ": T-matrix format error");
  TmatrixModel m;
  for (int32_t k = 0; k < parsed->freeCount; ++k)
    m.names.push_back(cp437ToUtf8(parsed->model->paramNames[static_cast<size_t>(k)].trimmed()));
  for (const SiteLines& site : groupSites(*parsed->model)) m.siteNames.push_back(cp437ToUtf8(site.name));
  m.title = cp437ToUtf8(parsed->model->tmatrixTitle.trimmed());
  m.parsed = std::move(parsed);
  m.text = text;
  m.path = path;
  return m;
}

SiteModelFile readSiteModelFile(const std::string& path) {
  std::string text;
  if (std::string why = io::readInputFile(path, io::InputKind::kModel, text); !why.empty())
    throw ReadFailure(path + ": " + why);
  return siteModelFromText(text, path);
}

SiteModelFile siteModelFromText(const std::string& text, const std::string& path) {
  auto model = std::make_shared<sites::SiteModel>();
  // As qfv fit says it of the file.
  const sites::ModelRead r = sites::readModelText(text);
  if (!r.ok) throw ReadFailure(path + (r.line > 0 ? ":" + std::to_string(r.line) : std::string()) + ": " + r.message);
  *model = r.model;
  SiteModelFile f;
  f.text = text;
  f.path = path;
  f.names = batch::modelQuantities(*model).names;
  f.method = batch::modelFitMethod(*model);
  const joint::JointRead j = joint::readJointFile(path, *model);
  if (!j.ok) throw ReadFailure(j.message);
  f.joint = std::make_shared<const joint::JointLaws>(j.laws);
  f.model = std::move(model);
  return f;
}

std::unique_ptr<Session> preparedSession(const FitInput& input, std::string& warning) {
  auto session = newSession(input.profile);
  FitOutput out;
  fitSession(*session, input, out, nullptr, true);
  warning = out.outcome.warning;
  return session;
}

FitOutput fitOne(const FitInput& input, const StopFlag* stop) noexcept {
  FitOutput out;
  try {
    // A fit that cannot start still says which spectrum it was.
    out.spectrumName = input.spectrum.data.fileName.trimmed();
    if (stop && stop->load()) throw Refusal("stopped");
    auto session = newSession(input.profile);
    fitSession(*session, input, out, stop);
  } catch (const Refusal& e) {
    out.outcome = SpectrumOutcome{};
    out.outcome.message = e.what();
  } catch (const std::exception& e) {
    out.outcome = SpectrumOutcome{};
    out.outcome.message = std::string("the fit failed: ") + e.what();
  }
  return out;
}

std::vector<FitOutput> fitMany(std::vector<FitInput> inputs, bool chain, int jobs, const StopFlag* stop) {
  const size_t total = inputs.size();
  std::vector<FitOutput> outputs(total);
  if (chain) {
    // Each fit starts from the values of the last one that converged, as they would be typed.
    const FitOutput* last = nullptr;
    for (size_t i = 0; i < total; ++i) {
      FitInput& in = inputs[i];
      if (last && in.tmatrix) {
        in.start.clear();
        for (double v : last->outcome.values) in.start.push_back(batch::typedValue(static_cast<float>(v)));
      }
      outputs[i] = fitOne(in, stop);
      const batch::SpectrumOutcome& o = outputs[i].outcome;
      if (o.status == FitStatus::kConverged && finiteValues(o) && in.tmatrix &&
          o.values.size() == static_cast<size_t>(in.tmatrix->freeCount))
        last = &outputs[i];
    }
    return outputs;
  }
  const size_t count = std::min(total, static_cast<size_t>(std::max(jobs, 1)));
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next.fetch_add(1); i < total; i = next.fetch_add(1)) outputs[i] = fitOne(inputs[i], stop);
  };
  std::vector<std::thread> workers;
  for (size_t k = 1; k < count; ++k) workers.emplace_back(worker);
  worker();
  for (std::thread& t : workers) t.join();
  return outputs;
}

std::vector<double> VelocityScale::velocities() const {
  std::vector<double> v;
  v.reserve(static_cast<size_t>(channelCount));
  if (!linear) {
    v.assign(sinusoidal.begin(), sinusoidal.end());
    return v;
  }
  Calibration c;
  c.calFactor = factor;
  c.calCentre = centre;
  for (int32_t n = 1; n <= channelCount; ++n) v.push_back(linearVelocity(c, n));
  return v;
}

std::string reportOf(const FitOutput& output, const std::string& date, const std::string& time) {
  if (output.report.empty()) return {};
  std::string text = output.report;
  for (const auto& [mark, value] : {std::pair{&kDateMark, reportField(date)}, std::pair{&kTimeMark, reportField(time)}})
    for (size_t at = text.find(*mark); at != std::string::npos; at = text.find(*mark, at + value.size()))
      text.replace(at, mark->size(), value);
  return cp437ToUtf8(text);
}

}  // namespace qfv::python
