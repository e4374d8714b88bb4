#include "app/fit_command.h"
#include "dialogs/working_forms.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <cstring>

#include "app/calibrate_command.h"
#include "app/fit_figures.h"
#include "app/fit_errors.h"
#include "app/fit_json.h"
#include "app/fit_options.h"
#include "app/fit_output.h"
#include "job/spectrum_job.h"
#include "app/fit_workers.h"
#include "job/model_fit.h"
#include "app/joint_command.h"
#include "app/joint_tables.h"
#include "app/metadata_output.h"
#include "app/series_figures.h"
#include "app/stop_signals.h"
#include "app/typed_number.h"
#include "fit/fit_operations.h"
#include "fit/site_areas.h"
#include "fit/tmatrix_reader.h"
#include "io/csv_writer.h"
#include "io/input_file.h"
#include "io/output_paths.h"
#include "io/replacing_file.h"
#include "io/terminal_text.h"
#include "io/text_lines.h"
#include "io/unit.h"
#include "platform/cp437.h"

namespace qfv {

namespace {

namespace fs = std::filesystem;
using namespace batch;

constexpr int kUsageOrInput = 2;

// A message to standard error; "qfv fit: " and the file it is about lead it.
class Messages {
 public:
  explicit Messages(std::FILE* err) : err_(err) {}
  int fail(const std::string& text) {
    std::fprintf(err_, "qfv fit: %s\n", io::visibleText(text).c_str());
    return kUsageOrInput;
  }

 private:
  std::FILE* err_;
};

// The T-matrix parsed once for the series, its parameter names (full index order) and its
// sites; or what is wrong with the file.
std::string readTmatrix(const std::string& path, ParsedTmatrix& tmatrix, std::vector<std::string>& names,
                        std::vector<std::string>& sites) {
  std::string text;
  if (std::string why = io::readInputFile(path, io::InputKind::kTmatrix, text); !why.empty()) return path + ": " + why;
  tmatrix = parseTmatrix(text, fs::path(path).filename().string());
  if (tmatrix.status == TmatrixReadStatus::kBadInput)
    return path + ": T-matrix format error: the counts of its header are out of range (BAD INPUT)";
  if (tmatrix.status != TmatrixReadStatus::kOk) return path + ": T-matrix format error";
  for (int32_t k = 0; k < tmatrix.freeCount; ++k)
    names.push_back(cp437ToUtf8(tmatrix.model->paramNames[static_cast<size_t>(k)].trimmed()));
  for (const SiteLines& site : groupSites(*tmatrix.model)) sites.push_back(cp437ToUtf8(site.name));
  return {};
}

// One start value a line (blank lines are skipped), as each is to be typed.
std::string readStartValues(const std::string& path, size_t count, std::vector<std::string>& values) {
  std::string text;
  if (std::string why = io::readInputFile(path, io::InputKind::kStartValues, text); !why.empty())
    return path + ": " + why;
  io::TextLines lines(text);
  std::string line;
  while (lines.next(line)) {
    const size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos) continue;
    const std::string word = line.substr(a, line.find_last_not_of(" \t") - a + 1);
    std::string typed;
    if (!typedNumber(word, typed))
      return path + ": line " + std::to_string(lines.lineNumber()) + " holds no number (\"" + word + "\")";
    values.push_back(typed);
  }
  if (values.size() < count)
    return path + ": " + std::to_string(values.size()) + " start values, but the T-matrix has " + std::to_string(count) +
           " parameters";
  if (values.size() > count)
    return path + ": " + std::to_string(values.size()) + " start values, more than the " + std::to_string(count) +
           " parameters of the T-matrix";
  return {};
}

// The profile of the current directory, whatever the case of its name. The names it is
// usually given are tried first; only without them is the directory listed (in a folder of
// a hundred thousand spectra that takes tens of milliseconds), and only a name of the
// profile's length is looked at.
std::string currentDirectoryProfile() {
  std::error_code ec;
  for (const char* name : {"QFV.PIF", "qfv.pif", "Qfv.pif", "QFV.pif", "qfv.PIF"})
    if (fs::is_regular_file(name, ec)) return fs::absolute(name, ec).string();
  constexpr std::string_view kProfile = "QFV.PIF";
  for (const fs::directory_entry& e : fs::directory_iterator(".", ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() != kProfile.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(n[k])) == kProfile[k];
    if (same && e.is_regular_file(ec)) return fs::absolute(e.path(), ec).string();
  }
  return {};
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string outputDirectory(const std::string& dir, const char* option, std::string& absolute) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec) || ::access(dir.c_str(), W_OK) != 0)
    return std::string(option) + " " + dir + ": not a directory that can be written";
  absolute = fs::absolute(dir, ec).lexically_normal().string();
  return {};
}

// 2 for an error (a usage or input error), 1 for a fit that did not converge or gave no
// error for a free parameter, 3 for a converged fit with warnings, 0 for a good fit.
constexpr int kConvergedWithWarnings = 3;
int exitStatusOf(const SpectrumOutcome& o) {
  if (o.status == FitStatus::kError) return kUsageOrInput;
  if (o.status == FitStatus::kNotConverged || errorsUndefined(o)) return 1;
  return o.fitWarnings.empty() ? 0 : kConvergedWithWarnings;
}

// A series ends with the worst: 2, then 1, then 3, then 0.
int worseStatus(int a, int b) {
  auto rank = [](int s) { return s == kConvergedWithWarnings ? 1 : s == 0 ? 0 : s + 1; };
  return rank(b) > rank(a) ? b : a;
}

bool finiteValues(const SpectrumOutcome& o) {
  return std::all_of(o.values.begin(), o.values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

int runFitCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  StopSignalGuard stopSignals;
  Messages msg(err);
  FitOptions options;
  const std::string usage = parseFitOptions(args, options);
  if (options.help) {
    std::fputs(fitHelpText(), out);
    return 0;
  }
  if (!usage.empty()) return msg.fail(usage + " (qfv fit --help describes the options)");
  std::vector<std::string> readFiles = {options.tmatrix, options.model, options.start, options.profile, options.calibrationFoil};
  readFiles.insert(readFiles.end(), {options.metadata});
  readFiles.insert(readFiles.end(), options.nameLists.begin(), options.nameLists.end());
  readFiles.insert(readFiles.end(), options.spectra.begin(), options.spectra.end());
  const std::string outputProblem = io::checkPlannedOutputs(readFiles,
                                                            {{"--csv", options.csv, false, ".csv"},
                                                             {"--json", options.json, false, ".json"},
                                                             {"--table", options.table, false, ".csv"},
                                                             {"--report", options.reportDir, true, ""},
                                                             {"--plot", options.plotDir, true, ""},
                                                             {"--export", options.exportDir, true, ""}},
                                                            options.force);
  if (!outputProblem.empty()) return msg.fail(outputProblem);
  if (!options.chain && options.jobs > 1 && options.spectra.size() > 1)
    warmWorkers(std::min(options.spectra.size(), static_cast<size_t>(options.jobs)));

  std::vector<std::string> names, siteNames;
  ParsedTmatrix tmatrix;
  std::vector<std::string> start;
  std::string problem;
  // A site model names its own values; its distribution bins go to the table only.
  sites::SiteModel model;
  size_t namesOnLine = 0;
  std::string method;
  if (!options.model.empty()) {
    problem = readModelFile(options.model, model);
    if (!problem.empty()) return msg.fail(problem);
    problem = fixModelValues(model, options.fix);
    if (!problem.empty()) return msg.fail(problem);
    for (const sites::Site& s : model.sites) siteNames.push_back(s.name);
    const ModelQuantities quantities = modelQuantities(model);
    names = quantities.names;
    namesOnLine = quantities.shownOnLine;
    method = modelFitMethod(model);
    if (!options.likelihoodProfile.empty()) {
      const auto& ps = model.parameters;
      const auto it = std::find_if(ps.begin(), ps.end(), [&](const sites::Parameter& p) { return p.name == options.likelihoodProfile; });
      if (it == ps.end() || it->fixed || it->tie >= 0)
        return msg.fail("--likelihood-profile " + options.likelihoodProfile + ": not a free value of the model");
    }
  } else {
    problem = readTmatrix(options.tmatrix, tmatrix, names, siteNames);
    if (!problem.empty()) return msg.fail(problem);
    problem = readStartValues(options.start, names.size(), start);
    if (!problem.empty()) return msg.fail(problem);
    for (int index : options.fix)
      if (index > static_cast<int>(names.size()))
        return msg.fail("--fix " + std::to_string(index) + ": the T-matrix has " + std::to_string(names.size()) +
                        " parameters");
    if (options.fix.size() >= names.size()) return msg.fail("--fix: at least one parameter must stay free to fit");
  }

  // Labels for the sites, by their names.
  for (const auto& [site, label] : options.siteLabels) {
    if (std::find(siteNames.begin(), siteNames.end(), site) == siteNames.end()) {
      std::string known;
      for (const std::string& n : siteNames) known += (known.empty() ? "" : ", ") + n;
      return msg.fail("--site-label " + site + ": there is no such site (the sites are " + known + ")");
    }
    for (sites::Site& s : model.sites)
      if (s.name == site) s.label = label;
  }

  // A calibration taken from a file is named in the lines and the table.
  std::string calibrationLabel;
  bool foldFromFoil = false;
  if (!options.calibrationFoil.empty()) {
    FoilScale scale;
    problem = foilScaleFromFile(options.calibrationFoil, scale);
    if (stopSignal()) {
      std::fprintf(err, "qfv fit: stopped by %s\n", stopSignalName(stopSignal()));
      return 128 + stopSignal();
    }
    if (!problem.empty()) return msg.fail("--calibrate foil:" + problem);
    const bool linear = scale.drive == DriveKind::kLinear;
    options.calibration = linear ? CalibrationKind::kLinear : CalibrationKind::kSinusoidal;
    // A reversed drive comes as a negative factor, or a negative amplitude the file itself cannot hold.
    options.calibrationValue = typedValue(static_cast<float>(signedScale(scale)));
    options.calibrationCentre = typedValue(static_cast<float>(scale.centre));
    const char* direction = scale.direction == DriveDirection::kReversed  ? ", reversed drive"
                            : scale.direction == DriveDirection::kForward ? ", forward drive"
                                                                          : "";
    calibrationLabel = "foil:" + options.calibrationFoil + " (" + scale.source + ", " + (linear ? "linear:" : "sinusoidal:") +
                       options.calibrationValue + "," + options.calibrationCentre + direction +
                       "), isomer shifts relative to alpha-iron";
    if (options.fold == FoldMode::kFoil) {
      if (!(scale.foldPoint >= 1.0)) return msg.fail("--fold foil: " + options.calibrationFoil + " holds no folding point");
      options.fold = FoldMode::kPoint;
      options.foldPoint = typedValue(static_cast<float>(scale.foldPoint));
      foldFromFoil = true;
    }
  }

  std::error_code ec;
  FitSettings settings;
  if (!options.model.empty())
    settings.siteModel = std::make_shared<const sites::SiteModel>(model);
  // The bootstrap's copies share the threads the spectra leave free.
  settings.bootstrapCopies = options.errors == ErrorMethod::kCovariance ? 0 : options.bootstrapCopies;
  settings.residualBootstrap = options.errors == ErrorMethod::kResidualBootstrap;
  {
    const size_t busy = options.chain ? 1 : std::max<size_t>(1, std::min(options.spectra.size(), static_cast<size_t>(std::max(1, options.jobs))));
    settings.bootstrapJobs = std::max(1, options.jobs / static_cast<int>(busy));
  }
  settings.likelihoodProfile = options.likelihoodProfile;
  settings.stopRequested = [] { return stopSignal() != 0; };
  if (options.model.empty()) settings.tmatrix = fs::absolute(options.tmatrix, ec).string();
  if (!options.profile.empty()) {
    std::string text;
    if (std::string why = io::readInputFile(options.profile, io::InputKind::kProfile, text); !why.empty())
      return msg.fail("--profile " + options.profile + ": " + why);
    settings.profile = fs::absolute(options.profile, ec).string();
  } else {
    settings.profile = currentDirectoryProfile();
  }
  settings.fix = options.fix;
  settings.format = spectrumFormatNamed(options.format);
  settings.siteLabels = options.siteLabels;
  settings.figurePage.widthPt = 72.0 * options.figureWidthInches;
  settings.figurePage.heightPt = 72.0 * options.figureHeightInches;
  settings.figurePage.header = options.figureHeader;
  if (options.velocityRange) {
    settings.figurePage.xMin = options.velocityMin;
    settings.figurePage.xMax = options.velocityMax;
  }
  settings.fold = options.fold;
  settings.foldPoint = options.foldPoint;
  settings.foldFromFoil = foldFromFoil;
  settings.declaredFolded = options.declaredFolded;
  settings.calibration = options.calibration;
  settings.calibrationValue = options.calibrationValue;
  settings.calibrationCentre = options.calibrationCentre;
  settings.bounds = options.bounds;
  settings.boundFirst = options.boundFirst;
  settings.boundLast = options.boundLast;
  if (!options.reportDir.empty()) {
    problem = outputDirectory(options.reportDir, "--report", settings.reportDir);
    if (!problem.empty()) return msg.fail(problem);
  }
  if (!options.plotDir.empty()) {
    problem = outputDirectory(options.plotDir, "--plot", settings.plotDir);
    if (!problem.empty()) return msg.fail(problem);
  }
  if (!options.csv.empty()) {
    const fs::path parent = fs::absolute(options.csv, ec).parent_path();
    if (!fs::is_directory(parent, ec)) return msg.fail("--csv " + options.csv + ": its directory does not exist");
  }
  if (!options.json.empty()) {
    const fs::path parent = fs::absolute(options.json, ec).parent_path();
    if (!fs::is_directory(parent, ec)) return msg.fail("--json " + options.json + ": its directory does not exist");
  }
  if (!options.exportDir.empty()) {
    problem = outputDirectory(options.exportDir, "--export", settings.exportDir);
    if (!problem.empty()) return msg.fail(problem);
  }
  settings.yAxis = options.yAxis == "transmission" ? FigureYAxis::kTransmission
                   : options.yAxis == "absorption" ? FigureYAxis::kAbsorption
                                                   : FigureYAxis::kCounts;
  settings.plotFormats.svg = options.plotFormats.find("svg") != std::string::npos;
  settings.plotFormats.png = options.plotFormats.find("png") != std::string::npos;
  settings.plotFormats.pdf = options.plotFormats.find("pdf") != std::string::npos;

  std::vector<std::string> spectra;
  spectra.reserve(options.spectra.size());
  std::set<std::string> stems;
  std::vector<std::string> fileStems;
  const bool namedOutputs = !options.reportDir.empty() || !options.plotDir.empty() || !options.exportDir.empty();
  // Relative names from the working directory, asked for once (as absolute() would ask for
  // each name), joined as the path library joins them.
  const std::string workingDirectory = fs::current_path(ec).string();
  const std::string joint = !workingDirectory.empty() && workingDirectory.back() == '/' ? "" : "/";
  for (const std::string& s : options.spectra) {
    // Reports and figures are named after the spectrum; DOS names ignore case.
    if (namedOutputs) {
      const std::string name = fs::path(s).filename().string();
      if (!stems.insert(upper(fileStem(name))).second)
        return msg.fail(s + ": another spectrum has the name " + fileStem(name) +
                        ", and its report or figure would take the same file");
      fileStems.push_back(fileStem(name));
    }
    if (!s.empty() && s.front() == '/') spectra.push_back(s);
    else if (workingDirectory.empty()) spectra.push_back(fs::absolute(s, ec).string());
    else spectra.push_back(workingDirectory + joint + s);
  }

  if (namedOutputs) {
    std::vector<std::string> figureEndings;
    for (const char* format : {"svg", "png", "pdf"})
      if (options.plotFormats.find(format) != std::string::npos)
        for (const char* page : {"", "-distribution"}) figureEndings.push_back(std::string(page) + "." + format);
    problem = io::checkFolderFiles(readFiles, fileStems,
                                   {{"--report", options.reportDir, {".REP"}},
                                    {"--plot", options.plotDir, figureEndings},
                                    {"--export", options.exportDir, {".tsv", "-distribution.tsv"}}});
    if (!problem.empty()) return msg.fail(problem);
  }

  if (options.joint) return runJointFit(options, settings, model, spectra, calibrationLabel, out, err);
  metadata::Sources metadataFrom;
  problem = metadataSources(options, metadataFrom);
  if (!problem.empty()) return msg.fail(problem);
  const std::vector<std::string> metadataColumns = metadata::columnNames(metadataFrom);
  if (!options.csv.empty()) {
    std::vector<std::string> own = csvColumns(names, siteNames);
    for (const char* c : {"fold_point", "fold_from", "calibration", "method"}) own.emplace_back(c);
    std::istringstream last(modelCsvHeader({}, true).substr(1));
    for (std::string c; std::getline(last, c, ',');) own.push_back(c);
    problem = metadataColumnClash(metadataFrom, own, "--csv");
  }
  if (problem.empty() && !options.table.empty()) problem = tidyColumnClash(metadataFrom);
  if (!problem.empty()) return msg.fail(problem);

  const size_t total = spectra.size();
  settings.keepFigure = options.stack;
  // Each spectrum's metadata, found once its title is read.
  std::vector<metadata::Values> metadataOf(metadataFrom.empty() ? 0 : total);
  // A chain fits one spectrum after another; its figures wait until the fits are done.
  std::unique_ptr<char, void (*)(char*)> figureData(nullptr, [](char* dir) {
    std::error_code e;
    fs::remove_all(dir, e);
    std::free(dir);
  });
  if (options.chain && !settings.plotDir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    figureData.reset(::strdup(((tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/qfv-figures-XXXXXX").c_str()));
    if (!::mkdtemp(figureData.get())) return msg.fail("no private directory can be made for the figures");
    settings.figureDataDir = figureData.get();
  }
  // A figure drawn after the fits may still make its spectrum an error, and the bootstrap's
  // columns are named by the outcomes: then the table and the document wait for the end;
  // otherwise each row and entry is written as it comes and no outcome is kept.
  const bool keepOutcomes = !settings.figureDataDir.empty() || settings.bootstrapCopies > 0 || !options.table.empty() ||
                            !options.trend.empty() || options.stack;
  std::vector<SpectrumOutcome> outcomes;
  if (keepOutcomes) outcomes.reserve(total);
  int worstStatus = 0;  // the exit status: the worst of the outcomes and their figures
  std::vector<std::string> bootstrapNames;  // known before the rows only without a bootstrap
  const bool profile = !options.likelihoodProfile.empty();
  // The table's last columns: the folding point and where it came from when the spectra were
  // folded, the calibration taken from a file, the site model's method, then its criteria,
  // bounds and warnings.
  const bool folding = options.fold != FoldMode::kNone;
  auto appendLastColumns = [&](std::string& row, const std::string& point, const std::string& from,
                               const std::string& calibration, const std::string& methodField,
                               const std::string& modelFields) {
    if (folding) row = io::csvAppendField(io::csvAppendField(std::move(row), point), from);
    for (const std::string* field : {&calibration, &methodField}) {
      if (field == &calibration ? calibrationLabel.empty() : method.empty()) continue;
      row = io::csvAppendField(std::move(row), *field);
    }
    if (!method.empty()) {
      row.pop_back();
      row += modelFields;
      row += '\n';
    }
  };
  // The outcome as the line and the table show it: with its statistical errors when asked.
  auto shownOutcome = [&](const SpectrumOutcome& fitted, SpectrumOutcome& statistical) -> const SpectrumOutcome& {
    if (!options.statisticalErrors) return fitted;
    statistical = withStatisticalErrors(fitted);
    return statistical;
  };
  auto rowOf = [&](size_t i, const SpectrumOutcome& o, const metadata::Values& values) {
    std::string row = csvRow(options.spectra[i], o, names.size(), siteNames.size(), metadataFields(metadataColumns, values));
    appendLastColumns(row, o.foldPoint > 0.0f ? typedValue(o.foldPoint) : "", o.foldFrom, calibrationLabel, method,
                      method.empty() ? std::string() : modelCsvFields(o, names, bootstrapNames, profile));
    return row;
  };
  auto entryOf = [&](size_t i, const SpectrumOutcome& fitted, const metadata::Values& values) {
    return seriesJsonEntry(options.spectra[i], fitted, names, fitted.inputWarnings, options.statisticalErrors,
                           metadataFrom.empty() ? nullptr : &values);
  };
  // The table and the document are written beside their files while the fits run, and put in
  // place once the series is whole.
  io::ReplacingFile table, document;
  size_t entries = 0;
  SeriesJson documentHead{options.tmatrix, names, {}, {}, options.model};
  documentHead.statisticalErrors = options.statisticalErrors;
  const SeriesJsonParts documentParts = seriesJsonParts(documentHead);
  auto writeHeader = [&] {
    std::string header = csvHeader(names, siteNames, metadataColumns);
    appendLastColumns(header, "fold_point", "fold_from", "calibration", "method",
                      method.empty() ? std::string() : modelCsvHeader(bootstrapNames, profile));
    table.write(header);
  };
  // Their folders are made as the folders of the other outputs are.
  if (!options.csv.empty()) fs::create_directories(fs::path(options.csv).parent_path(), ec);
  if (!options.json.empty()) fs::create_directories(fs::path(options.json).parent_path(), ec);
  if (!options.csv.empty()) {
    if (!table.open(options.csv)) return msg.fail("--csv " + options.csv + ": cannot be written");
    if (!keepOutcomes) writeHeader();
  }
  if (!options.json.empty()) {
    if (!document.open(options.json)) return msg.fail("--json " + options.json + ": cannot be written");
    document.write(documentParts.head);
  }
  auto written = [&](size_t i, std::string&& row, std::string&& entry) {
    if (table.isOpen()) table.write(std::move(row));
    if (document.isOpen()) {
      document.write(seriesJsonSeparator(i));
      document.write(std::move(entry));
      ++entries;
    }
  };
  const bool progressShown = total > 1 && ::isatty(::fileno(err));
  ProgressLine progress(progressShown ? err : nullptr, total);
  std::vector<std::string> lastConverged;  // a chain's start values, from the last converged fit

  auto startFor = [&](size_t) { return options.chain && !lastConverged.empty() ? lastConverged : start; };
  // The line, row and entry of an outcome are made in the worker that fitted it.
  auto textsOf = [&](size_t i, const SpectrumOutcome& fitted) {
    SpectrumOutcome statistical;
    const SpectrumOutcome& o = shownOutcome(fitted, statistical);
    OutcomeTexts texts;
    if (!metadataFrom.empty())
      texts.metadataProblem = metadata::spectrumValues(metadataFrom, options.spectra[i], o.details.title, texts.metadata);
    if (!keepOutcomes && table.isOpen()) texts.row = rowOf(i, o, texts.metadata);
    if (!keepOutcomes && document.isOpen()) texts.entry = entryOf(i, fitted, texts.metadata);
    std::string& line = texts.line;
    if (namesOnLine > 0 && o.values.size() > namesOnLine) {
      SpectrumOutcome shown = o;
      shown.values.resize(namesOnLine);
      shown.errors.resize(namesOnLine);
      shown.fixed.resize(namesOnLine);
      line = outcomeLine(options.spectra[i], shown, names);
    } else {
      line = outcomeLine(options.spectra[i], o, names);
    }
    if (!method.empty() && o.status != FitStatus::kError) line += "; " + method;
    if (!calibrationLabel.empty()) line += "; calibration " + calibrationLabel;
    if (options.statisticalErrors && o.status != FitStatus::kError) line += "; statistical errors";
    return texts;
  };
  // Standard output is flushed before anything goes to standard error, and after each run of
  // outcomes delivered together, so the two keep their order.
  auto done = [&](size_t i, SpectrumOutcome& delivered, OutcomeTexts& texts) {
    worstStatus = worseStatus(worstStatus, exitStatusOf(delivered));
    if (!keepOutcomes) written(i, std::move(texts.row), std::move(texts.entry));
    if (keepOutcomes) outcomes.push_back(std::move(delivered));
    const SpectrumOutcome& o = keepOutcomes ? outcomes.back() : delivered;
    if (options.chain && o.status == FitStatus::kConverged && finiteValues(o) && o.values.size() == names.size()) {
      lastConverged.clear();
      for (float v : o.values) lastConverged.push_back(typedValue(v));
    }
    const std::string& line = texts.line;
    progress.clear();
    const std::string shownName = io::visibleText(options.spectra[i]);
    const std::string& metadataProblem = texts.metadataProblem;
    if (!metadataFrom.empty()) metadataOf[i] = texts.metadata;
    if (!metadataProblem.empty()) worstStatus = kUsageOrInput;
    const std::string metadataShown = metadataOf.empty() || metadataOf[i].empty() ? "" : "; " + metadataText(metadataOf[i]);
    if (!o.inputWarnings.empty() || !metadataProblem.empty()) std::fflush(out);
    if (!metadataProblem.empty()) std::fprintf(err, "qfv fit: %s\n", io::visibleText(metadataProblem).c_str());
    for (const std::string& w : o.inputWarnings)
      std::fprintf(err, "qfv fit: %s: warning: %s\n", shownName.c_str(), io::visibleText(w).c_str());
    std::fprintf(out, "%s\n", io::visibleText(line + metadataShown).c_str());
    if (o.status == FitStatus::kError || !o.warning.empty()) std::fflush(out);
    if (o.status == FitStatus::kError)
      std::fprintf(err, "qfv fit: %s: %s\n", shownName.c_str(), io::visibleText(o.message).c_str());
    if (!o.warning.empty())
      std::fprintf(err, "qfv fit: %s: warning: %s\n", shownName.c_str(), io::visibleText(o.warning).c_str());
  };
  // Lines reach standard output at least every 50 ms (a series of many short fits writes
  // them in bigger pieces) and whenever something goes to standard error.
  auto lastFlush = std::chrono::steady_clock::now();
  auto shown = [&](size_t finished, size_t index) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush >= std::chrono::milliseconds(50)) {
      std::fflush(out);
      lastFlush = now;
    }
    progress.show(finished, options.spectra[index]);
  };

  // A chain needs each result before the next fit starts.
  const int parallel = options.chain ? 1 : options.jobs;
  const SeriesInputs inputs = prepareSeries(settings, std::make_shared<const ParsedTmatrix>(std::move(tmatrix)));
  const bool whole = fitInWorkers(settings, inputs, spectra, parallel, startFor, textsOf, done, shown);
  std::fflush(out);
  progress.clear();
  if (!whole || stopSignal()) {
    std::fprintf(err, "qfv fit: stopped by %s\n", stopSignalName(stopSignal()));
    return 128 + stopSignal();
  }

  if (!settings.figureDataDir.empty()) {
    std::vector<DeferredFigure> figures;
    std::vector<size_t> of;
    for (size_t i = 0; i < total; ++i) {
      const std::string stem = fileStem(fs::path(spectra[i]).filename().string());
      const std::string data = (fs::path(settings.figureDataDir) / (stem + ".fig")).string();
      if (outcomes[i].status == FitStatus::kError || !fs::exists(data, ec)) continue;
      figures.push_back({data, (fs::path(settings.plotDir) / stem).string()});
      of.push_back(i);
    }
    const int threads = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    const std::vector<std::string> errors =
        drawDeferredFigures(figures, settings.plotFormats, threads, settings.stopRequested);
    if (stopSignal()) {
      std::fprintf(err, "qfv fit: stopped by %s\n", stopSignalName(stopSignal()));
      return 128 + stopSignal();
    }
    for (size_t k = 0; k < errors.size(); ++k) {
      if (errors[k].empty()) continue;
      std::fprintf(err, "qfv fit: %s: %s\n", io::visibleText(options.spectra[of[k]]).c_str(),
                   io::visibleText(errors[k]).c_str());
      outcomes[of[k]].status = FitStatus::kError;
      outcomes[of[k]].message = errors[k];
      worstStatus = kUsageOrInput;
    }
  }

  if (keepOutcomes) {
    for (const SpectrumOutcome& o : outcomes)
      if (bootstrapNames.empty())
        for (const sites::Spread& s : o.bootstrap) bootstrapNames.push_back(s.name);
    if (table.isOpen()) writeHeader();
    for (size_t i = 0; i < total; ++i) {
      SpectrumOutcome statistical;
      const metadata::Values none;
      const metadata::Values& values = metadataOf.empty() ? none : metadataOf[i];
      written(i, table.isOpen() ? rowOf(i, shownOutcome(outcomes[i], statistical), values) : std::string(),
              document.isOpen() ? entryOf(i, outcomes[i], values) : std::string());
    }
  }
  bool csvFailed = false;
  if (table.isOpen() && !table.commit()) {
    msg.fail("--csv " + options.csv + ": cannot be written" + (document.isOpen() ? "; the --json document still is" : ""));
    csvFailed = true;
  }
  // A stop signal during the save waited for it: the table is whole.
  if (stopSignal()) return 128 + stopSignal();
  if (document.isOpen()) {
    document.write(seriesJsonEnd(documentParts, entries));
    if (!document.commit()) return msg.fail("--json " + options.json + ": cannot be written");
  }
  if (!options.trend.empty() || options.stack) {
    std::string problem, error;
    if (!options.trend.empty()) {
      const std::string variable = trendVariable(metadataOf, options.trendVariable, "", problem);
      SeriesFigure figure;
      if (problem.empty()) figure = outcomeTrend(options.spectra, names, siteNames, outcomes, metadataOf, trendNames(options.trend), variable, problem);
      figure.page = settings.figurePage;
      if (problem.empty() && !writeSeriesFigureFilesFromModule(figure, settings.plotDir + "/trend", error, settings.plotFormats))
        problem = error;
    }
    if (problem.empty() && options.stack) {
      SeriesFigure figure = outcomeStack(options.spectra, outcomes, metadataOf);
      figure.page = settings.figurePage;
      if (!writeSeriesFigureFilesFromModule(figure, settings.plotDir + "/stack", error, settings.plotFormats)) problem = error;
    }
    if (!problem.empty()) {
      msg.fail(problem);
      worstStatus = kUsageOrInput;
    }
  }
  if (!options.table.empty()) {
    // The errors the table gives: the statistical ones when they were asked for.
    std::vector<SpectrumOutcome> statistical;
    if (options.statisticalErrors)
      for (const SpectrumOutcome& o : outcomes) statistical.push_back(withStatisticalErrors(o));
    TidyInput tidy{options.spectra, names, options.statisticalErrors ? statistical : outcomes, metadataOf, {}, {}};
    for (const sites::Parameter& p : model.parameters) {
      tidy.lower.push_back(p.fixed || p.tie >= 0 ? -sites::kUnbounded : p.min);
      tidy.upper.push_back(p.fixed || p.tie >= 0 ? sites::kUnbounded : p.max);
    }
    if (!io::replaceFileAtomically(options.table, tidyTable(tidy)))
      return msg.fail("--table " + options.table + ": cannot be written");
  }

  return csvFailed ? kUsageOrInput : worstStatus;
}

}  // namespace qfv
