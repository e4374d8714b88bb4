#include "app/fit_options.h"
#include "dialogs/working_forms.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "app/name_list.h"
#include "app/typed_number.h"
#include "spectrum/formats/spectrum_formats.h"

namespace qfv::batch {

namespace {

bool integerText(const std::string& s, int& value) {
  if (s.empty() || s.size() > 9) return false;
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  value = std::atoi(s.c_str());
  return true;
}

// "A,B" into two parts; false unless there are exactly two.
bool pair(const std::string& s, std::string& a, std::string& b) {
  const size_t comma = s.find(',');
  if (comma == std::string::npos || s.find(',', comma + 1) != std::string::npos) return false;
  a = s.substr(0, comma);
  b = s.substr(comma + 1);
  return true;
}

std::string parseFix(const std::string& value, std::vector<int>& fix) {
  size_t pos = 0;
  for (;;) {
    const size_t comma = value.find(',', pos);
    const std::string item = value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    int index = 0;
    if (!integerText(item, index) || index < 1) return "--fix takes full parameter indices (1, 2, ...) separated by commas";
    for (int f : fix)
      if (f == index) return "--fix names parameter " + item + " twice";
    fix.push_back(index);
    if (comma == std::string::npos) return {};
    pos = comma + 1;
  }
}

std::string parseCalibration(const std::string& value, FitOptions& o) {
  const size_t colon = value.find(':');
  const std::string kind = value.substr(0, colon);
  const char* usage = "--calibrate takes linear:FACTOR,CENTRE, sinusoidal:AMPLITUDE,CENTRE or foil:FILE";
  if (kind == "foil" && colon != std::string::npos && colon + 1 < value.size()) {
    o.calibrationFoil = value.substr(colon + 1);
    return {};
  }
  if (colon == std::string::npos || (kind != "linear" && kind != "sinusoidal")) return usage;
  std::string a, b;
  if (!pair(value.substr(colon + 1), a, b) || !typedNumber(a, o.calibrationValue) || !typedNumber(b, o.calibrationCentre))
    return usage;
  o.calibration = kind == "linear" ? CalibrationKind::kLinear : CalibrationKind::kSinusoidal;
  // A reversed sinusoidal drive comes from its calibration file's direction, never a negative amplitude.
  if (o.calibration == CalibrationKind::kSinusoidal && !(std::strtod(a.c_str(), nullptr) >= 0.0))
    return "--calibrate sinusoidal: the amplitude must not be negative";
  if (o.calibration == CalibrationKind::kLinear) {
    // The limits of the calibration dialog, on either sign: a negative factor is a reversed drive.
    const double f = std::fabs(std::strtod(a.c_str(), nullptr));
    if (!(f >= 1.0E-8 && f <= 10000.0))
      return "--calibrate linear: the factor must lie between 1E-8 and 10000 mm/s per channel (negative for a "
             "reversed drive)";
  }
  return {};
}

bool plotFormatsValid(const std::string& value) {
  size_t pos = 0;
  for (;;) {
    const size_t comma = value.find(',', pos);
    const std::string item = value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (item != "svg" && item != "png" && item != "pdf") return false;
    if (comma == std::string::npos) return true;
    pos = comma + 1;
  }
}

std::string parseOption(const std::string& name, const std::string& value, FitOptions& o) {
  if (name == "--tmatrix") o.tmatrix = value;
  else if (name == "--model") o.model = value;
  else if (name == "--start") o.start = value;
  else if (name == "--profile") o.profile = value;
  else if (name == "--report") o.reportDir = value;
  else if (name == "--csv") o.csv = value;
  else if (name == "--plot") o.plotDir = value;
  else if (name == "--json") o.json = value;
  else if (name == "--export") o.exportDir = value;
  else if (name == "--metadata") o.metadata = value;
  else if (name == "--metadata-from-name") o.metadataFromName = value;
  else if (name == "--table") o.table = value;
  else if (name == "--trend") o.trend = value;
  else if (name == "--trend-variable") o.trendVariable = value;
  else if (name == "--figure-size" || name == "--velocity-range") {
    std::string a, b;
    char* endA = nullptr;
    char* endB = nullptr;
    double x = 0.0, y = 0.0;
    const bool read = pair(value, a, b) && !a.empty() && !b.empty() && ((x = std::strtod(a.c_str(), &endA)), *endA == '\0') &&
                      ((y = std::strtod(b.c_str(), &endB)), *endB == '\0') && std::isfinite(x) && std::isfinite(y);
    if (name == "--figure-size") {
      if (!read || !(x >= 1.0 && x <= 20.0 && y >= 1.0 && y <= 20.0))
        return "--figure-size takes WIDTH,HEIGHT in inches, each from 1 to 20 (a journal column: 3.5,3.25)";
      o.figureWidthInches = x;
      o.figureHeightInches = y;
    } else {
      if (!read || !(x < y)) return "--velocity-range takes LOW,HIGH with LOW below HIGH (mm/s; channels without a calibration)";
      o.velocityRange = true;
      o.velocityMin = x;
      o.velocityMax = y;
    }
  }
  else if (name == "--site-label") {
    const size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
      return "--site-label takes NAME=TEXT: a site's name and the label to show for it";
    for (char c : value)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "--site-label: the label holds a control character";
    o.siteLabels.emplace_back(value.substr(0, eq), value.substr(eq + 1));
  }
  else if (name == "--yaxis") {
    if (value != "counts" && value != "transmission" && value != "absorption")
      return "--yaxis takes counts, transmission or absorption";
    o.yAxis = value;
  } else if (name == "--plot-format") {
    if (!plotFormatsValid(value)) return "--plot-format takes svg, png and pdf, separated by commas";
    o.plotFormats = value;
  }
  else if (name == "--format") {
    if (spectrumFormatNamed(value) == SpectrumFormat::kUnknown) return "--format takes " + spectrumFormatNames();
    o.format = value;
  }
  else if (name == "--files-from") {
    if (value.empty()) return name + " needs a value";
    if (value != "-") o.nameLists.push_back(value);
    return readNameList(value, o.spectra);
  }
  else if (name == "--fix") return parseFix(value, o.fix);
  else if (name == "--errors") {
    // The errors shown (scaled or statistical) and the errors beyond the covariance are two
    // choices: --errors may be given for each.
    if (value == "scaled" || value == "statistical") {
      o.statisticalErrors = value == "statistical";
      return {};
    }
    return parseErrorMethod(value, o.errors, o.bootstrapCopies);
  }
  else if (name == "--likelihood-profile") o.likelihoodProfile = value;
  else if (name == "--calibrate") return parseCalibration(value, o);
  else if (name == "--fold") {
    if (value == "auto") {
      o.fold = FoldMode::kAuto;
    } else if (value == "foil") {
      o.fold = FoldMode::kFoil;
    } else if (typedNumber(value, o.foldPoint)) {
      o.fold = FoldMode::kPoint;
    } else {
      return "--fold takes auto or a folding point (a channel number such as 512.5), or foil for the point of --calibrate foil:";
    }
  } else if (name == "--bounds") {
    std::string a, b;
    if (!pair(value, a, b) || !integerText(a, o.boundFirst) || !integerText(b, o.boundLast) || o.boundFirst < 1 ||
        o.boundLast <= o.boundFirst || o.boundLast > 99999)
      return "--bounds takes FIRST,LAST: channels with 1 <= FIRST < LAST";
    o.bounds = true;
  } else if (name == "-j" || name == "--jobs") {
    if (!integerText(value, o.jobs) || o.jobs < 0) return "-j takes the number of fits to run at once (0: one a core)";
    if (o.jobs == 0) o.jobs = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  } else {
    return "unknown option " + name;
  }
  if (value.empty()) return name + " needs a value";
  return {};
}

bool takesValue(const std::string& name) {
  return name == "--tmatrix" || name == "--model" || name == "--start" || name == "--profile" || name == "--report" || name == "--csv" ||
         name == "--plot" || name == "--fix" || name == "--calibrate" || name == "--fold" || name == "--bounds" ||
         name == "-j" || name == "--jobs" || name == "--json" || name == "--export" || name == "--yaxis" ||
         name == "--plot-format" || name == "--format" || name == "--errors" ||
         name == "--likelihood-profile" || name == "--files-from" || name == "--metadata" ||
         name == "--metadata-from-name" || name == "--table" || name == "--site-label" ||
         name == "--figure-size" || name == "--velocity-range" || name == "--trend" ||
         name == "--trend-variable";
}

}  // namespace

std::string parseErrorMethod(const std::string& text, ErrorMethod& method, int& copies) {
  const char* usage = "--errors takes scaled, statistical, bootstrap:N or residual-bootstrap:N (N copies, 2 to 100000)";
  const size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  if (colon == std::string::npos || (kind != "bootstrap" && kind != "residual-bootstrap")) return usage;
  int n = 0;
  if (!integerText(text.substr(colon + 1), n) || n < 2 || n > 100000) return usage;
  method = kind == "bootstrap" ? ErrorMethod::kBootstrap : ErrorMethod::kResidualBootstrap;
  copies = n;
  return {};
}

std::string parseFitOptions(const std::vector<std::string>& args, FitOptions& o) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      o.spectra.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "--chain") {
      o.chain = true;
      continue;
    }
    if (a == "--folded") {
      o.declaredFolded = true;
      continue;
    }
    if (a == "--force") {
      o.force = true;
      continue;
    }
    if (a == "--joint") {
      o.joint = true;
      continue;
    }
    if (a == "--no-header") {
      o.figureHeader = false;
      continue;
    }
    if (a == "--stack") {
      o.stack = true;
      continue;
    }
    std::string name = a, value;
    const size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    } else if (a.rfind("-j", 0) == 0 && a.size() > 2) {
      name = "-j";
      value = a.substr(2);
    } else if (takesValue(a)) {
      if (i + 1 >= args.size()) return a + " needs a value";
      value = args[++i];
    }
    if (!takesValue(name)) return "unknown option " + name;
    const std::string error = parseOption(name, value, o);
    if (!error.empty()) return error;
  }
  if (o.help) return {};
  if (o.declaredFolded && o.fold != FoldMode::kNone) return "--folded and --fold exclude each other: a folded spectrum is not folded again";
  if (o.fold == FoldMode::kFoil && o.calibrationFoil.empty()) return "--fold foil needs --calibrate foil:FILE";
  if ((!o.trend.empty() || o.stack) && o.plotDir.empty()) return "--trend and --stack draw into the --plot DIR";
  if (o.joint) {
    if (o.model.empty()) return "--joint fits a site model (--model FILE)";
    if (o.chain) return "--joint fits the series as one problem; --chain does not go with it";
  }
  if (!o.model.empty()) {
    if (!o.tmatrix.empty() || !o.start.empty()) return "--model takes the place of --tmatrix and --start";
    if (!o.reportDir.empty()) return "--model fits write no report (use --csv, --json or --plot)";
    if (o.spectra.empty()) return "no spectrum given";
    return {};
  }
  if (o.errors != ErrorMethod::kCovariance || !o.likelihoodProfile.empty())
    return std::string(o.likelihoodProfile.empty() ? "--errors" : "--likelihood-profile") + " is for site models (--model)";
  if (o.tmatrix.empty()) return "--tmatrix FILE is required";
  if (o.start.empty()) return "--start FILE is required (the start values, one a line)";
  if (o.spectra.empty()) return "no spectrum given";
  return {};
}

const char* fitHelpText() {
  return R"(Usage: qfv fit [options] SPECTRUM...

Fits each spectrum with one T-matrix, running the program's own commands without the
menus: the spectrum reader (TRANSFER F1), folding (EDITOR F5), the fit bounds (FIT F7),
the calibration (FIT F1), the T-matrix reader (FIT F2), the parameter entry (FIT F3, with
the renormalisation of option 2), the fit (FIT F5) and the report (FIT F6). One line a
spectrum goes to standard output.

  --tmatrix FILE      the T-matrix (required unless --model is given)
  --model FILE        a site model (TOML: a [background] table and a table a site, each
                      value a start value that may be fixed, bounded or tied), fitted in
                      place of a T-matrix; it needs no --start and writes no report;
                      --fix takes the indices of its values in the order the line
                      shows them, --plot adds NAME-distribution for a distribution
  --start FILE        start values, one a line, in the order of the parameters of the
                      T-matrix (as the parameter entry asks for them) (required)
  --format NAME       read every spectrum in this format: asc, unf (the DOS program's),
                      counts (one a line, no title), xy (velocity and counts, optionally
                      their errors), ws5 or w98 (WissEl), mpa, chn or mcs; without it
                      each file's content tells, and the line names the format read
  --fix I,J,...       fix the parameters with these indices at their start values
  --profile FILE      the options (default: QFV.PIF in the current directory when there
                      is one, else the default profile)
  --fold auto|foil|POINT
                      fold the spectrum at the point found by its own search, at the
                      folding point of the foil --calibrate foil: names (a sample
                      recorded in the same set-up), or at POINT; the line, the table
                      and the JSON give the point used and where it came from
  --folded            the file holds a folded spectrum already: a sinusoidal scale then
                      spans the folded half period, a linear one is not mirrored
  --calibrate linear:FACTOR,CENTRE
                      a linear velocity scale, FACTOR mm/s per channel, zero velocity
                      at channel CENTRE; a negative FACTOR is a reversed drive (the
                      velocity falling with the channel)
  --calibrate sinusoidal:AMPLITUDE,CENTRE
                      a sinusoidal scale of velocity amplitude AMPLITUDE mm/s
  --calibrate foil:FILE
                      the calibration saved by qfv calibrate --save (with its drive's
                      direction), or the linear calibration of a foil spectrum
                      (qfv calibrate FILE); isomer shifts are then relative to
                      alpha-iron, the foil's centroid
  --bounds FIRST,LAST fit channels FIRST to LAST (after folding)
  --chain             start each fit from the result of the previous spectrum (the last
                      one that converged); the fits then run one after another
  --report DIR        write the fit report of each spectrum to DIR/NAME.REP (the text of
                      FIT F6 with option 16 = -8)
  --csv FILE          a table: file, the metadata, title, status (converged, errors
                      undefined, not converged or error), reason, iterations,
                      chi_square, reduced_chi_square, misfit, misfit_error, then each
                      value NAME with NAME_error (empty when fixed) and NAME_fixed
                      (1 or 0), then each site's SITE_area, SITE_fraction and their
                      errors; a site model adds aic, aicc, bic, runs_p, at_bound and
                      warnings
  --plot DIR          a figure of each spectrum as DIR/NAME.svg and DIR/NAME.png: the
                      counts with their errors, the fit, each site (the lines of one
                      amplitude parameter) in its own colour, the residuals
  --figure-size W,H   the figure's size in inches (default 3.5,3.25, a journal column;
                      the PNG at 300 dots per inch)
  --velocity-range LOW,HIGH
                      the figure's velocity axis from LOW to HIGH mm/s (channels without
                      a calibration)
  --no-header         no title, file name or chi-square above the figure (the legend
                      stays)
  --plot-format LIST  the figure files to write, of svg, png and pdf (default svg,png)
  --yaxis counts|transmission|absorption
                      the figure's left axis: counts, counts over the base line, or the
                      absorption in per cent (default counts)
  --json FILE         one document for the series: per spectrum its status, statistics,
                      parameters with errors, covariance and correlation, calibration,
                      fit bounds and site areas
  --export DIR        per spectrum DIR/NAME.tsv: channel, velocity, counts, error, model,
                      base line and each site's curve, tab-separated with a header row
  --errors scaled|statistical
                      the errors shown: scaled by the root of the reduced chi-square
                      when it is above 1 (the default, as the fit report has them), or
                      the statistical ones alone; the JSON holds both
  -j N                fit N spectra at once (0: one a core); results stay in the order
                      of the arguments
  --errors bootstrap:N
                      a site model's errors also from N noise copies of the fitted model,
                      each refitted: the scatter and the 16 and 84 % points of every
                      value beside its covariance error (on the -j threads)
  --errors residual-bootstrap:N
                      the same with the fit's own residuals drawn again for the noise
  --likelihood-profile NAME
                      the chi-square profile of a site model's value NAME (site.value):
                      its 68 % interval, where chi-square has risen by one (times the
                      reduced chi-square when that is more), or the bound it reaches
  --files-from FILE   more spectra, one name a line (blank lines skipped), taken where
                      the option stands among the names; - reads them from standard input
  --force             write a --csv or --json FILE whose name does not end in .csv or
                      .json (no output is ever written over an input or another output)
  --joint             with --model: fit all spectra as one problem; the model's [joint]
                      table shares values or gives them a law of a metadata variable
                      (-j N: the spectra evaluated N at once); --plot and --export
                      draw and table each spectrum with the joint fit's curves
  --metadata FILE     a CSV table with a column file and named columns (temperature,
                      field, ...), the values of each spectrum
  --metadata-from-name PATTERN
                      the values from the named groups of a regular expression, as
                      "_(?<temperature>[0-9.]+)K", over the file name, else the title
  --site-label NAME=TEXT
                      show TEXT (any UTF-8) for the site NAME in the figure's legend,
                      the line and the document (a site model's sites take a label in
                      the model file too); may be given again
  --trend NAMES       DIR/trend: the values NAMES (separated by commas, as the table's
                      columns name them) against a metadata variable with their errors,
                      a panel each; a joint fit draws each value's law through them
  --trend-variable VARIABLE
                      the variable of --trend (default: the law's, else the first
                      metadata column that is a number for every spectrum)
  --stack             DIR/stack: the spectra offset on one axis with their fits, each
                      labelled with its file and metadata
  --table FILE        a tidy table, a row a spectrum and value: spectrum, the metadata,
                      name, value, error, fixed, at_bound and status (a joint fit's
                      series' values with an empty spectrum)
  -h, --help          this text

The options of the profile apply, except that no fit stops to ask (option 1), the
T-matrix comes from its file (option 18) and the report goes to its file only
(option 16). While more than one spectrum is fitted, standard error shows the progress
when it is a terminal.

Exit status: 0 when every fit converged, 1 when some did not (or gave no error for a
free value), 3 when every fit converged but some warn (a site model's value on a bound or
not determined, an improbable chi-square, a negative area), 2 for a usage or input error
(a file that cannot be read, a T-matrix with a format error, a bad option).
)";
}

}  // namespace qfv::batch
