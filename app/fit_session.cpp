/*
 * Fits one spectrum by running an interactive program's own menu commands on typed keys and
 * reading the result from its working state and its screen text. fitSpectrum links the input files
 * into a private directory that acts as drive C:, resets the working state, then runs the profile,
 * spectrum, fold, bounds, calibration, T-matrix, parameter and fit commands in that order, as each
 * builds on the state the last one left. Through runCommand, a command that asks for more keys
 * than were typed ends as unfinished instead of waiting. A failed step returns an error outcome
 * with a message taken from the screen or the settings; figure, curve table and report follow a
 * completed fit.
 */
#include "app/fit_session.h"

#include "app/fit_export.h"
#include "app/fit_figures.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

#include "console/bios.h"
#include "core/buf_array.h"
#include "core/commands.h"
#include "core/main_loop.h"
#include "display/figure_module.h"
#include "display/plot_file.h"
#include "fit/fit_driver.h"
#include "fit/normal_equations.h"
#include "io/unit.h"
#include "platform/dos_drives.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "platform/script/script_front_end.h"

namespace qfv::batch {

namespace {

namespace fs = std::filesystem;

// Where the files of one fit appear inside the program: the private directory is drive C:,
// the spectrum, the T-matrix and the report directory sit in folders of their own.
constexpr const char* kSpectrumFolder = "S";
constexpr const char* kTmatrixFolder = "T";
constexpr const char* kReportFolder = "R";

// The end of one menu command run on typed keys.
struct Step {
  // Finished means only that the command returned; whether it did its work is judged from flags,
  // values or the screen.
  bool finished = true;  // false: it waited for a key no answer gave
  size_t keysLeft = 0;
  std::string screen;
};

Step runCommand(const std::string& typed, const std::function<void()>& command) {
  std::vector<uint16_t> keys;
  // Going through unsigned char keeps bytes above 127 from turning into large sign-extended key
  // codes.
  for (unsigned char c : typed) keys.push_back(c == '\n' ? key::kEnter : c);
  ScriptFrontEnd frontEnd(keys);
  pc().keys.clear();
  // The front end is a local object, so the pointer is taken back below before this function
  // returns.
  pc().frontEnd = &frontEnd;
  Step step;
  try {
    // The menu loop clears the screen after every choice.
    clearScreen();
    command();
  } catch (const ScriptExhausted&) {
    step.finished = false;
  }
  // Counts the keys left in the script and those already passed to the key buffer but not read.
  // The screen is also copied now, before the next command clears it.
  step.keysLeft = frontEnd.remaining() + pc().keys.size();
  step.screen = pc().screen.text();
  pc().frontEnd = nullptr;
  pc().keys.clear();
  return step;
}

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// What the screen last said, without the key prompts that follow a message.
std::string screenMessage(const std::string& screen) {
  std::vector<std::string> rows;
  size_t pos = 0;
  // Using <= lets a last row without a line break be read, and ends after one empty row on an
  // empty screen.
  while (pos <= screen.size()) {
    size_t end = screen.find('\n', pos);
    if (end == std::string::npos) end = screen.size();
    std::string row = trimmed(screen.substr(pos, end - pos));
    // Leaving out the first letter matches both "Any key to continue" and "any key to continue".
    const bool keyPrompt = row.find("ny key to continue") != std::string::npos ||
                           row.find("HIT any key") != std::string::npos || row.find("Hit any key") != std::string::npos;
    if (!row.empty() && !keyPrompt) rows.push_back(row);
    pos = end + 1;
  }
  if (rows.empty()) return "no message";
  std::string text = rows.back();
  // A short last row is often the tail of a message, so the row above is put before it; 40
  // characters or more stand alone.
  if (rows.size() >= 2 && text.size() < 40) text = rows[rows.size() - 2] + " " + text;
  // Line-drawing characters of the framed prompts are not text.
  std::string plain;
  for (unsigned char c : text) plain += c < 128 ? static_cast<char>(c) : ' ';
  return trimmed(plain);
}

bool shows(const Step& step, const std::string& text) { return step.screen.find(text) != std::string::npos; }

std::string readerProblem(const Step& step) {
  const size_t at = step.screen.find("ERROR NO:[");
  if (at == std::string::npos) return "the spectrum was not read (" + screenMessage(step.screen) + ")";
  // The number starts 10 characters on, the length of "ERROR NO:[". A code not listed below, or
  // text that is no number (atoi gives 0), reads as "it cannot be opened".
  const int code = std::atoi(step.screen.c_str() + at + 10);
  const char* why = code == -2   ? "it is neither an ASCII nor an unformatted spectrum"
                    : code == -4 ? "its title cannot be read"
                    : code == -5 ? "a count cannot be read"
                    : code == -6 ? "it holds no channels"
                                 : "it cannot be opened";
  const size_t lineStart = step.screen.rfind('\n', at);
  const size_t lineEnd = step.screen.find('\n', at);
  // With no line break before the marker, lineStart is npos and the unsigned lineEnd - lineStart -
  // 1 wraps to lineEnd, just the length wanted from position 0.
  const std::string line = trimmed(step.screen.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                                      lineEnd == std::string::npos ? std::string::npos
                                                                                   : lineEnd - lineStart - 1));
  return std::string("cannot read the spectrum: ") + why + " (" + line + ")";
}

// What went wrong, or "" when the link is made.
std::string link(const std::string& target, const fs::path& at) {
  std::error_code ec;
  // A relative link target would be resolved from the link's own directory, not from the working
  // directory, so the path is made absolute first.
  const fs::path full = fs::absolute(target, ec);
  if (!ec) fs::create_symlink(full, at, ec);
  return ec ? "cannot link " + target + " into the private directory " + at.parent_path().string() + ": " + ec.message()
            : std::string();
}

SpectrumOutcome failure(const std::string& message) {
  SpectrumOutcome o;
  o.status = FitStatus::kError;
  o.message = message;
  return o;
}

// Values and errors by full index: the free parameters lead paramValues, the m-th fixed one
// is at entry 124 - m, and paramIndex gives the full index of each.
void collectParameters(SpectrumOutcome& o) {
  const int32_t free = fitResult.freeCount;
  const int32_t fixed = fitResult.fixedCount;
  const size_t n = static_cast<size_t>(free + fixed);
  o.values.assign(n, 0.0f);
  // Errors start as NaN, so any value that gets none below, fixed ones included, counts as having
  // no error.
  o.errors.assign(n, std::numeric_limits<float>::quiet_NaN());
  o.fixed.assign(n, false);
  for (int32_t k = 1; k <= free; ++k) {
    const int32_t full = fitResult.paramIndex[static_cast<size_t>(k - 1)];
    // paramIndex counts from 1. An index outside 1 to n is skipped rather than written past the
    // vectors.
    if (full < 1 || full > static_cast<int32_t>(n)) continue;
    o.values[static_cast<size_t>(full - 1)] = fitResult.paramValues[static_cast<size_t>(k - 1)];
    o.errors[static_cast<size_t>(full - 1)] = paramError(fitResult, k);
  }
  for (int32_t m = 1; m <= fixed; ++m) {
    // Fixed parameters are stored backwards from the end of the array: m = 1 is the last entry, m
    // = 2 the one before it.
    const size_t entry = static_cast<size_t>(kMaxParams - m);
    const int32_t full = fitResult.paramIndex[entry];
    if (full < 1 || full > static_cast<int32_t>(n)) continue;
    o.values[static_cast<size_t>(full - 1)] = fitResult.paramValues[entry];
    o.fixed[static_cast<size_t>(full - 1)] = true;
  }
}

// Spells out the whole parameter dialog. Start values 1.5 and 0.3 with parameter 2 fixed give
// "1.5\n0.3\n1\n2\n\n ": the values, how many are fixed, which one, ENTER to keep its value, and a
// blank for the closing key wait.
std::string parameterKeys(const std::vector<std::string>& start, const std::vector<int>& fix) {
  std::string keys;
  for (const std::string& v : start) keys += v + "\n";
  if (fix.empty()) {
    // A bare ENTER answers the question of how many to fix when there are none.
    keys += "\n";
  } else {
    keys += std::to_string(fix.size()) + "\n";
    for (int index : fix) keys += std::to_string(index) + "\n";
    // The values of the fixed parameters are kept as pass 1 took them.
    keys += std::string(fix.size(), '\n');
  }
  return keys + " ";
}

}  // namespace

// A fixed parameter has no error by design and does not count. An outcome without any errors, such
// as a failed one, gives false.
bool errorsUndefined(const SpectrumOutcome& o) {
  for (size_t k = 0; k < o.errors.size(); ++k)
    if (!(k < o.fixed.size() && o.fixed[k]) && !std::isfinite(o.errors[k])) return true;
  return false;
}

// Returns the reason a name cannot be used, or an empty string when it can.
std::string dosNameProblem(const std::string& name) {
  // The picker's name box takes 53 characters.
  if (name.empty() || name.size() > 53) return "its name must have 1 to 53 characters";
  if (name[0] == '.') return "its name must not begin with a point";
  for (unsigned char c : name) {
    // The unsigned char makes bytes of accented letters 128 or more, so c >= 127 refuses them
    // together with DEL.
    if (c <= ' ' || c >= 127 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' ||
        c == '"' || c == '|' || c == ';')
      return "its name must be plain ASCII without blanks or any of \\ / : * ? < > \" | ;";
  }
  return {};
}

std::string fileStem(const std::string& name) {
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.dat" becomes "a.b". A name whose only point comes first is
  // kept whole, so the stem is not empty.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

SpectrumOutcome fitSpectrum(const FitSettings& settings, const std::string& spectrumPath,
                            const std::vector<std::string>& start, const std::string& scratch) {
  // The bare names serve both as link names and as keys typed into the file dialogs, so the limits
  // in dosNameProblem matter for them.
  const std::string spectrumName = fs::path(spectrumPath).filename().string();
  const std::string tmatrixName = fs::path(settings.tmatrix).filename().string();
  std::error_code ec;
  // Errors of the two directory calls are not tested here: a folder that already exists is fine,
  // and one that is missing makes the link into it fail with a message.
  fs::create_directory(fs::path(scratch) / kSpectrumFolder, ec);
  fs::create_directory(fs::path(scratch) / kTmatrixFolder, ec);
  // A link that is missing would be blamed on the file it stands for.
  std::string problem = link(spectrumPath, fs::path(scratch) / kSpectrumFolder / spectrumName);
  // A model fit returns before the T-matrix step, so it needs no such file.
  if (problem.empty() && !settings.modelFit)
    problem = link(settings.tmatrix, fs::path(scratch) / kTmatrixFolder / tmatrixName);
  if (problem.empty() && !settings.profile.empty()) problem = link(settings.profile, fs::path(scratch) / "QFV.PIF");
  if (problem.empty() && !settings.reportDir.empty())
    problem = link(settings.reportDir, fs::path(scratch) / kReportFolder);
  if (!problem.empty()) return failure(problem);

  // Start-up as the program makes it, with drive C: the private directory.
  for (char d = 'A'; d <= 'Z'; ++d) ::unsetenv((std::string("QFV_DRIVE_") + d).c_str());
  // The state set up from here to initWorkingState outlives this call, so without the resets one
  // spectrum's files, buffers and flags would reach the next fit.
  dosDrives().reset(scratch);
  resetPc(nullptr);
  io::closeAll();
  resetBufArray();
  loopState() = LoopState{};
  initWorkingState();
  // Nobody reads the end messages of a fit here, nor presses a key to stop one.
  fitEndPause = std::chrono::milliseconds(0);
  fitRestartsWithinLimit = true;

  // Without a profile the loader's message is expected and the blank answers its key wait. With
  // one no key is typed, so a loader that waits for a key shows up as unfinished.
  Step step = runCommand(settings.profile.empty() ? " " : "", [] { loadProfile(FileName("QFV.PIF")); });
  if (!step.finished || (!settings.profile.empty() && shows(step, "Proper QFV.PIF not found")))
    return failure(settings.profile + ": not a proper profile (23 lines: 20 options, two directories, EPIF)");
  // No one is there to answer the stop question; the T-matrix comes from its file; the
  // report goes to its file alone.
  profile.option(Option::kInterruptFit) = 0;
  // These options are set after the profile is loaded so that they override what its file held.
  profile.option(Option::kTmatrixInput) = 0;
  profile.option(Option::kReportDevice) = -8;

  // This directory is used for reading now; before the report is made it is pointed at the report
  // folder.
  profile.spectrumDir = FileName(std::string("C:\\") + kSpectrumFolder);
  step = runCommand(spectrumName + "\n", [] { detail::dispatchTransfer(1); });
  // The flag, not the end of the command, tells whether a spectrum was read; readerProblem then
  // finds the cause on the screen.
  if (!flags.hasSpectrum) return failure(readerProblem(step));

  if (settings.fold != FoldMode::kNone) {
    // Automatic folding types A and ENTER; a given point of 256.5 types N256.5 and ENTER.
    const std::string keys = settings.fold == FoldMode::kAuto ? "A\n" : "N" + settings.foldPoint + "\n";
    step = runCommand(keys, [] { detail::dispatchEditor(5); });
    if (!step.finished) return failure("cannot fold: " + screenMessage(step.screen));
    // The command can end normally without folding, so the flag is tested as well.
    if (!flags.folded)
      return failure("cannot fold at " + settings.foldPoint + ": the point lies outside channels 1 to " +
                     std::to_string(spectrum.channelCount));
  }

  if (settings.bounds) {
    // Kept from before the dialog runs, for the message below.
    const int32_t channels = spectrum.channelCount;
    step = runCommand(std::to_string(settings.boundFirst) + "\n" + std::to_string(settings.boundLast) + "\n",
                      [] { detail::dispatchFit(7); });
    // The dialog may end with other bounds than those typed. Comparing what it stored with the
    // request keeps the fit from running over a different range unnoticed.
    if (!step.finished || spectrum.fitFirst != settings.boundFirst || spectrum.fitLast != settings.boundLast)
      return failure("the fit bounds " + std::to_string(settings.boundFirst) + "," + std::to_string(settings.boundLast) +
                     " do not suit a spectrum of " + std::to_string(channels) + " channels (the dialog took " +
                     std::to_string(spectrum.fitFirst) + "," + std::to_string(spectrum.fitLast) + ")");
  }

  SpectrumOutcome outcome;
  if (settings.calibration != CalibrationKind::kNone) {
    const bool linear = settings.calibration == CalibrationKind::kLinear;
    // The type has to be set before the command runs, since the keys typed below differ between
    // the two kinds.
    profile.option(Option::kCalibrationType) = linear ? 0 : 1;
    // Linear: the factor, ENTER for the channels per mm/s it implies, the centre, and the key
    // waits (a second one follows the warning for a centre outside the spectrum).
    const std::string keys = linear ? settings.calibrationValue + "\n\n" + settings.calibrationCentre + "\n  "
                                    : settings.calibrationValue + "\n" + settings.calibrationCentre + "\n";
    // A linear factor of 0.05 with centre 128 types "0.05\n\n128\n  ". The second blank stays
    // unread when no warning comes, which is why keysLeft is not tested here.
    step = runCommand(keys, [] { detail::dispatchFit(1); });
    if (!step.finished || shows(step, "Wrong input")) return failure("cannot calibrate: " + screenMessage(step.screen));
    // A centre outside the spectrum does not stop the fit; the note travels with the outcome.
    if (shows(step, "Warning!"))
      outcome.warning = "the zero-velocity channel " + settings.calibrationCentre + " lies outside 0 to " +
                        std::to_string(spectrum.channelCount) + " (the calibration says: Value may be wrong)";
  }

  if (settings.modelFit) {
    // The model fit starts from the spectrum as read, folded, bounded and calibrated above, and
    // fills in the same outcome, which may already hold a warning. None of the steps below run for
    // it.
    settings.modelFit(settings, spectrumPath, start, outcome);
    return outcome;
  }

  profile.tmatrixDir = FileName(std::string("C:\\") + kTmatrixFolder);
  // The name and ENTER pick the file, and the blank answers a key wait.
  step = runCommand(tmatrixName + "\n ", [] { detail::dispatchFit(2); });
  if (!flags.hasTmatrix) return failure(settings.tmatrix + ": " + screenMessage(step.screen));
  // The parameter entry packs the model to its free parameters; the sites and their areas
  // need every column as read.
  const auto asRead = std::make_unique<FitModel>(fitModel);
  // Kept with the model copy, because collectDetails needs the scale that belongs to the matrix as
  // read.
  const float readScale = calibration.calFactor;

  // Taken before the entry, while all parameters still count as free; with 6 parameters and 2 to
  // fix, 4 must be free afterwards.
  const int32_t parameters = fitResult.freeCount;
  step = runCommand(parameterKeys(start, settings.fix), [] { detail::dispatchFit(3); });
  // Keys left over mean the dialog asked fewer questions than were answered, so later answers may
  // have gone to the wrong ones. The free count also catches a fix list that was not taken in
  // full.
  if (!step.finished || step.keysLeft != 0 || !flags.hasParameters ||
      fitResult.freeCount != parameters - static_cast<int32_t>(settings.fix.size()))
    return failure("the parameter entry did not take the start values (" + screenMessage(step.screen) + ")");

  step = runCommand("", [] { detail::dispatchFit(5); });
  if (!step.finished) return failure("the fit stopped: " + screenMessage(step.screen));

  const FitState& st = fitResult.state;
  outcome.status = st.converged ? FitStatus::kConverged : FitStatus::kNotConverged;
  if (!st.converged) {
    // Stopping short of the iteration limit without converging means the steps became too small;
    // otherwise the limit was reached, and with that option at 1 the message also gives the limit.
    outcome.message = st.withinLimit ? "steps too small"
                      : profile.option(Option::kSkipPoints) == 1
                          ? "maximum number of iterations reached, " +
                                std::to_string(fitIterationLimit(profile.option(Option::kUnlimitedIterations))) +
                                " over the restarts of option 12 = 1"
                          : "maximum number of iterations reached";
  }
  outcome.iterations = st.iterationCount;
  outcome.chiSquare = st.chiSquare;
  outcome.reducedChiSquare = st.chiSquareReduced;
  outcome.misfit = st.misfit;
  outcome.misfitError = st.misfitError;
  // Has to come before collectDetails, which takes the values by full index with the fixed ones in
  // their places.
  collectParameters(outcome);

  // The figure and the numbers come first: on a sinusoidal scale the report puts statistics
  // of its own into the fit result.
  outcome.details = collectDetails(*asRead, readScale, outcome.values);
  // Grouped from the model as read, not from the packed one; both the figure and the curve table
  // use these sites.
  const std::vector<SiteLines> sites = groupSites(*asRead);
  if (!settings.plotDir.empty()) {
    FigureRequest request;
    request.yAxis = settings.yAxis;
    request.sites = sites;
    // A fit that did not converge still gets its figure, marked as such.
    if (outcome.status == FitStatus::kNotConverged) request.notice = "not converged";
    const Figure figure = figureFromWorkingState(request);
    std::string error;
    // With a figure data directory the figure is saved there as a .fig file instead of being drawn
    // into plotDir; plotDir must be set in either case.
    const bool written =
        settings.figureDataDir.empty()
            ? writeFigureFilesFromModule(figure, (fs::path(settings.plotDir) / fileStem(spectrumName)).string(),
                                         error, settings.plotFormats)
            : saveFigureData(figure, (fs::path(settings.figureDataDir) / (fileStem(spectrumName) + ".fig")).string(),
                             error);
    if (!written) {
      // Only status and message change, so the fitted numbers stay in the outcome and still reach
      // the table.
      outcome.status = FitStatus::kError;
      outcome.message = error;
      return outcome;
    }
  }
  if (!settings.exportDir.empty()) {
    const std::string path = (fs::path(settings.exportDir) / (fileStem(spectrumName) + ".tsv")).string();
    if (!writeCurveTable(path, sites)) {
      outcome.status = FitStatus::kError;
      outcome.message = path + ": cannot be written";
      return outcome;
    }
  }
  if (!settings.reportDir.empty()) {
    profile.spectrumDir = FileName(std::string("C:\\") + kReportFolder);
    const fs::path report = fs::path(settings.reportDir) / (fileStem(spectrumName) + ".REP");
    // An older report may already be there, so its existence proves nothing; its time is noted to
    // compare after the command. A missing file gets the earliest time, which a new one will
    // differ from.
    const auto before = fs::exists(report, ec) ? fs::last_write_time(report, ec) : fs::file_time_type::min();
    step = runCommand("", [] { detail::dispatchFit(6); });
    // Counts as written only when the file exists and its time has changed; an untouched old
    // report is taken as a failure.
    const bool written = fs::exists(report, ec) && fs::last_write_time(report, ec) != before;
    if (!step.finished || !written) {
      outcome.status = FitStatus::kError;
      outcome.message = report.string() + ": the report cannot be written";
      return outcome;
    }
  }

  return outcome;
}

}  // namespace qfv::batch
