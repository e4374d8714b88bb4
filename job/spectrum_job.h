#pragma once
// A spectrum's whole job without the menus: the operations of the menu commands on a session
// the caller gives, with the answers a request holds, and everything the fit leaves as one
// outcome. No global state: any number of jobs run at once, each on its own session.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/plot_file.h"
#include "fit/fit_operations.h"
#include "fit/site_areas.h"
#include "fit/sites/fit_statistics.h"
#include "fit/sites/site_errors.h"
#include "fit/sites/site_model.h"
#include "job/curves.h"
#include "job/fit_details.h"
#include "spectrum/spectrum_operations.h"
#include "state/state.h"

namespace qfv::batch {

// kFoil: at the folding point of the foil that --calibrate foil: names (the command line turns
// it into kPoint at that point, with foldFromFoil set).
enum class FoldMode { kNone, kAuto, kPoint, kFoil };
enum class CalibrationKind { kNone, kLinear, kSinusoidal };

// What every spectrum of a run shares. Paths are host paths.
struct FitSettings {
  std::string tmatrix;  // names the T-matrix in messages
  std::string profile;  // empty: the default profile
  std::vector<int> fix;
  FoldMode fold = FoldMode::kNone;  // kFoil comes as kPoint at the foil's point, foldFromFoil set
  std::string foldPoint;
  bool foldFromFoil = false;
  bool declaredFolded = false;  // the file holds a folded spectrum
  CalibrationKind calibration = CalibrationKind::kNone;
  std::string calibrationValue;
  std::string calibrationCentre;
  bool bounds = false;
  int boundFirst = 0;
  int boundLast = 0;
  std::string reportDir;  // empty: no report
  std::string plotDir;    // empty: no figure
  FigureYAxis yAxis = FigureYAxis::kCounts;
  FigureFormats plotFormats;
  // Not empty: the figure's data is left there as NAME.fig for the caller to draw later.
  std::string figureDataDir;
  std::string exportDir;  // empty: no table of the curves
  SpectrumFormat format = SpectrumFormat::kUnknown;  // the spectra's format; kUnknown: detected
  // Set: the spectrum, once calibrated, is fitted by this site model instead of the T-matrix.
  std::shared_ptr<const sites::SiteModel> siteModel;
  // What the outcome carries beyond the numbers: the T-matrix's sites as read, the curves at
  // every channel (T-matrix fits), and the figure's data.
  bool keepSites = false;
  bool keepCurves = false;
  bool keepFigure = false;
  // A site model's errors beyond the covariance: bootstrap copies refitted on bootstrapJobs
  // threads (0 copies: none), and the likelihood profile of the value named (empty: none).
  int bootstrapCopies = 0;
  bool residualBootstrap = false;
  int bootstrapJobs = 1;
  std::string likelihoodProfile;
  // Asked between bootstrap copies and profile steps, and by a fit between its steps and in its
  // long loops: yes ends the work at once (its outcome is an error).
  std::function<bool()> stopRequested;
  // The page of every figure: its size, header and velocity range.
  FigurePage figurePage;
  // Labels of a T-matrix's sites by their names, for the legend and the documents.
  std::vector<std::pair<std::string, std::string>> siteLabels;
};

enum class FitStatus { kConverged, kNotConverged, kError };

struct SpectrumOutcome {
  FitStatus status = FitStatus::kError;
  std::string message;  // why it did not converge, or what went wrong
  std::string warning;  // a dialog's warning that did not stop the fit
  float foldPoint = 0.0f;  // the folding point used, on half channels; 0: not folded here
  std::string foldFrom;    // "search", "given" or "foil"
  int32_t iterations = 0;
  // Double: a T-matrix fit's floats exactly, a site model's values to their last digit.
  double chiSquare = 0.0;
  double reducedChiSquare = 0.0;
  double misfit = 0.0;
  double misfitError = 0.0;
  // By full parameter index; a fixed parameter has a NaN error, and so has a free one whose
  // error the fit cannot give.
  std::vector<double> values;
  std::vector<double> errors;
  std::vector<bool> fixed;
  // A site model's: the values that ended on a bound (by full index), and what the fit warns of.
  std::vector<bool> atBound;
  std::vector<std::string> fitWarnings;
  // The chi-square's probability and the information criteria (and a site model's runs test).
  bool statisticsKnown = false;
  sites::FitStatistics statistics;
  // A site model's bootstrap (its method empty when none ran) and likelihood profile.
  std::string bootstrapMethod;
  int bootstrapCopies = 0, bootstrapFailed = 0;
  std::vector<sites::Spread> bootstrap;
  std::shared_ptr<const sites::ProfileOutcome> likelihoodProfile;
  SpectrumDetails details;
  // What the spectrum file holds that the reader takes otherwise than its user may mean.
  std::vector<std::string> inputWarnings;
  // The sites of a T-matrix as read, and what the settings asked to keep.
  std::vector<SiteLines> sites;
  Curves curves;
  std::shared_ptr<const Figure> figure;
  std::string format;           // the format the spectrum was read as
  bool fileVelocities = false;  // its scale is the file's velocity column
};

// A free parameter of the fit has no error (its variance is not positive and finite).
bool errorsUndefined(const SpectrumOutcome& o);

// A spectrum file within the spectrum reader's limit (a plain file only); false when it cannot be read.
bool readText(const std::string& path, std::string& text);

// The name without its extension, as reports and figures are named.
std::string fileStem(const std::string& name);

// What every spectrum of a run shares, read once.
struct SeriesInputs {
  std::shared_ptr<const ParsedTmatrix> tmatrix;
  Profile profile;
  bool profileProper = true;  // false: the profile file given is not a proper one
  // The session every spectrum starts from: start-up values, this profile, no one to ask;
  // null: the session a job is given is in that state already.
  std::shared_ptr<const Session> startUp;
};
// The start-up state with the profile's options and directories, as every spectrum begins:
// no one to answer the stop question, the T-matrix from its file, the report to its file.
std::shared_ptr<const Session> startUpSession(const Profile& profile);
// The same state made in a session of the caller's.
void setUpStartUpSession(Session& s, const Profile& profile);

// A profile file over the default profile: its options and directories, or why not.
enum class ProfileRead { kRead, kCannotRead, kNotProper };
ProfileRead readProfileFile(const std::string& path, Profile& profile);

// The profile of the settings (the default without one) and the T-matrix's text.
SeriesInputs prepareSeries(const FitSettings& settings, std::shared_ptr<const ParsedTmatrix> tmatrix);

// The T-matrix part of a spectrum's fit on a session already read, folded, bounded and
// calibrated: the T-matrix applied (asRead.model then holds the model as read, every parameter
// a column; what asRead kept from an earlier spectrum on the same scale is taken as it is),
// the start values entered with the fixed parameters, the fit run with no one at the
// keyboard, and its numbers gathered into outcome. Returns what went wrong, empty when the fit
// ran; tmatrixName names the T-matrix in that message.
std::string fitWithTmatrix(Session& s, const ParsedTmatrix& tmatrix, const std::string& tmatrixName,
                           const std::vector<std::string>& start, const std::vector<int>& fix,
                           ConvertedModel& asRead, SpectrumOutcome& outcome);

// runSpectrumJob on the calling thread's own session, from the start-up state with start (one
// value a parameter, in full index order, as typed) for the parameter entry.
SpectrumOutcome fitSpectrum(const FitSettings& settings, const SeriesInputs& inputs, const std::string& spectrumPath,
                            const std::vector<std::string>& start);

// A spectrum's file as the fit reads it: the spectrum the reader takes from it (or why it
// cannot), and what the file holds that the reader takes otherwise than its user may mean.
struct SpectrumFile {
  DecodedSpectrum spectrum;
  std::vector<std::string> inputWarnings;
};
SpectrumFile readSpectrumForFit(const std::string& spectrumPath, SpectrumFormat format = SpectrumFormat::kUnknown);

// A spectrum as the reader left it (and a fold after it): the record and the flags that
// belong to it. The intensity mode is not the spectrum's: it comes from the options.
struct LoadedSpectrum {
  SpectrumData data;
  bool divided = false;
  bool folded = false;
  int32_t format = 1;  // option 4: 0 unformatted, 1 ASCII
  std::string formatName;         // the file format read ("asc", "chn", ...); empty for arrays
  std::vector<float> velocities;  // the file's velocity column, the scale of a job given none
  std::vector<std::string> notes;  // what the reader took otherwise than its user may mean
};
// The spectrum into session s as the reader leaves it there; the intensity mode stays s's.
void loadSpectrum(Session& s, const LoadedSpectrum& spectrum);
LoadedSpectrum loadedSpectrumOf(const Session& s);

// One spectrum's job: its file (or a spectrum already loaded) and its start values.
struct SpectrumRequest {
  std::string path;  // names the spectrum, its report and its figure
  std::vector<std::string> start;
  const SpectrumFile* file = nullptr;        // read before; null: read from path
  const LoadedSpectrum* loaded = nullptr;    // set: this spectrum, not a file (the fold still applies)
  // Only read, fold, bound and calibrate: the session is left as a fit would start from it.
  bool prepareOnly = false;
};

// The whole job on session s (started from inputs.startUp) and the model as read kept in
// asRead from job to job on that session: read, fold, bound, calibrate, fit, details, areas,
// curves and figure data as asked, and the report, figure and table files the settings name.
SpectrumOutcome runSpectrumJob(Session& s, ConvertedModel& asRead, const FitSettings& settings,
                               const SeriesInputs& inputs, const SpectrumRequest& request);
// fitSpectrum on the file read before.
SpectrumOutcome fitSpectrumFile(const FitSettings& settings, const SeriesInputs& inputs, const std::string& spectrumPath,
                                const std::vector<std::string>& start, SpectrumFile file);

}  // namespace qfv::batch
