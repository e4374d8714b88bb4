#pragma once
// The engine as the Python module sees it: plain C++ records for a spectrum, a calibration
// and a fit, and the fit of one spectrum on a session of its own. Nothing here touches
// Python, so the fits can run with the interpreter's lock released.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "job/spectrum_job.h"
#include "state/state.h"
#include "fit/fit_operations.h"
#include "fit/site_areas.h"
#include "fit/joint/joint_model.h"
#include "fit/sites/site_model.h"
#include "spectrum/foil_calibration.h"

namespace qfv::python {

// A file or text the engine cannot read, with the program's message.
struct ReadFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A request the engine refuses (a fold, a calibration, a fit that cannot start).
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A spectrum as the reader left it (and the fold after it).
using SpectrumRecord = batch::LoadedSpectrum;

// counts (and for a divided spectrum the errors) as the reader would take them from a file.
SpectrumRecord spectrumFromCounts(const std::vector<float>& counts, const std::vector<float>* errors,
                                  const std::string& title, const std::string& name);
// The format by name, or detected from the content when empty.
SpectrumRecord readSpectrumFile(const std::string& path, const std::string& format);

// The default profile with the given options changed (number, value).
Profile profileWith(const std::vector<std::pair<int, int32_t>>& options);
Profile readProfileFile(const std::string& path);

// A number as the dialogs read it typed; throws Refusal naming what when it does not read.
float typedNumber(const std::string& text, const std::string& what);
// A double as typed in its shortest form.
std::string typedText(double value);

struct FoldResult {
  SpectrumRecord spectrum;
  float point = 0.0f;
};
// EDITOR F5 on the spectrum; point empty: the automatic search.
FoldResult fold(const SpectrumRecord& spectrum, const std::optional<std::string>& point);

struct CalibrationSpec {
  bool linear = true;
  std::string value;   // mm/s per channel, or the velocity amplitude, as typed
  std::string centre;  // the zero-velocity channel, as typed
  std::shared_ptr<const FoilCalibration> foil;  // when it came from a foil
};
// The velocity of every channel of the spectrum on the calibrated scale.
std::vector<double> velocities(const CalibrationSpec& c, const SpectrumRecord& spectrum, const Profile& profile);
// The foil's calibration; the source shift (alpha-iron's against the source), when given, tells
// the drive's direction.
std::shared_ptr<const FoilCalibration> calibrateFoilSpectrum(const SpectrumRecord& spectrum, bool linear,
                                                             const double* sourceShiftMmPerS = nullptr,
                                                             double maxResidualMmPerS = kDefaultMaxResidualMmPerS);

struct TmatrixModel {
  std::shared_ptr<const ParsedTmatrix> parsed;
  std::vector<std::string> names;
  std::vector<std::string> siteNames;
  std::string title;
  std::string text, path;  // the file as read, so a copy elsewhere parses the same model
};
TmatrixModel readTmatrixFile(const std::string& path);
// The model of a T-matrix file's text; path names it in messages, its file name in the model.
TmatrixModel tmatrixFromText(const std::string& text, const std::string& path);

struct SiteModelFile {
  std::shared_ptr<const sites::SiteModel> model;
  std::vector<std::string> names;  // every reported quantity, the bins last
  std::string method;
  std::shared_ptr<const joint::JointLaws> joint;  // what a joint fit of a series shares
  std::string text, path;  // the file as read
};
SiteModelFile readSiteModelFile(const std::string& path);
SiteModelFile siteModelFromText(const std::string& text, const std::string& path);

struct FitInput {
  SpectrumRecord spectrum;
  std::shared_ptr<const ParsedTmatrix> tmatrix;  // one of the two
  std::shared_ptr<const sites::SiteModel> siteModel;
  std::vector<std::string> start;  // as typed, one a parameter
  std::vector<int> fix;            // full indices, 1-based
  std::optional<CalibrationSpec> calibration;
  std::optional<std::pair<int, int>> bounds;
  Profile profile;
  bool keepCurves = false;  // the model, background and site curves at every channel
  // A site model's errors beyond the covariance: bootstrap copies refitted (0: none) on
  // bootstrapJobs threads, and the likelihood profile of one value (empty: none).
  int bootstrapCopies = 0;
  bool residualBootstrap = false;
  int bootstrapJobs = 1;
  std::string likelihoodProfile;
};

// The velocity of each channel of the fitted spectrum, kept without the session.
struct VelocityScale {
  bool calibrated = false;
  bool linear = true;
  float factor = 1.0f;
  float centre = 0.0f;
  int32_t channelCount = 0;
  std::vector<float> sinusoidal;  // a sinusoidal scale's velocities, a channel each
  std::vector<double> velocities() const;
};

// What a fit keeps: no session, only what its result shows.
struct FitOutput {
  batch::SpectrumOutcome outcome;  // with its curves when they were asked for
  std::vector<std::string> curveSites;  // the names of outcome.curves.sites, as read
  bool fitted = false;                  // the spectrum reached the fit: its bounds and scale hold
  bool keptCurves = false;
  int32_t fitFirst = 0;
  int32_t fitLast = 0;
  VelocityScale scale;
  // A T-matrix fit's FIT F6 report as the file holds it, its date and time left to fill in.
  std::string report;
  // With the curves: the spectrum as fitted (after its fold), the counts and their standard
  // errors a channel. Always: its name.
  std::vector<float> counts, sigma;
  std::string spectrumName;
};

// Set by the caller to stop the fits under way at their next step (their outcomes are errors,
// "stopped") and those not yet begun.
using StopFlag = std::atomic<bool>;

// A session of the input's profile with its spectrum read, bounded and calibrated, as a fit
// starts from; warning says what the calibration warned of. Throws Refusal.
std::unique_ptr<Session> preparedSession(const FitInput& input, std::string& warning);

// One fit as qfv fit runs it; a fit that cannot start gives kError and the message.
FitOutput fitOne(const FitInput& input, const StopFlag* stop = nullptr) noexcept;

// Fits in workers, each with a session of its own, the outputs in the order of the inputs.
// chain: one after another, each from the values of the last converged fit.
std::vector<FitOutput> fitMany(std::vector<FitInput> inputs, bool chain, int jobs, const StopFlag* stop = nullptr);

using batch::Curves;

// The report of a fit dated as given (reportDate, reportTime), in UTF-8; empty when the fit
// has none.
std::string reportOf(const FitOutput& output, const std::string& date, const std::string& time);

}  // namespace qfv::python
