#include "app/calibrate_command.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/stop_signals.h"
#include "app/typed_number.h"
#include "io/input_file.h"
#include "io/output_paths.h"
#include "io/terminal_text.h"
#include "io/text_lines.h"
#include "io/unit.h"
#include "job/foil_job.h"
#include "job/spectrum_job.h"
#include "state/state.h"

namespace qfv {

namespace {

namespace fs = std::filesystem;
using batch::FoilScale;
using batch::PreparedFoil;

constexpr int kUsageOrInput = 2;
// A calibration file's first line: its format's name and version, matched whole.
constexpr const char* kFileMarker = "qfv-calibration";
constexpr int kFileVersion = 2;  // 2 adds the drive's direction and the foil's folding point

std::string fmt(const char* f, double v) {
  char s[64];
  std::snprintf(s, sizeof s, f, v);
  return s;
}

struct CalibrateOptions : batch::FoilPreparation {
  std::string save;
  bool help = false;
  std::vector<std::string> foils;
};

const char* kHelp = R"(Usage: qfv calibrate [options] FOIL...

The velocity scale of the drive from spectra of an alpha-iron foil: finds the six lines,
fits them as six free Lorentzians over a base line, and fits the drive's scale to the
fitted positions and the standard line velocities (outer lines 10.657 mm/s apart, lines
2-5 6.167, lines 3-4 1.677, the centroid at zero velocity), weighted by their errors.

  --fold auto|POINT        fold a double spectrum at the point the search finds, or at
                           POINT, whatever its channel count (default: auto for more than
                           512 channels)
  --folded                 the file holds a folded spectrum: no fold, and a sinusoidal
                           drive's table spans the folded half period
  --source-shift S         alpha-iron's isomer shift against the source in mm/s (for
                           example -0.11 for a rhodium matrix): the foil's centroid
                           against the drive's zero (the middle channel of a symmetric
                           drive) then tells the drive's direction; without it the
                           velocity rises with the channel, as a foil alone cannot tell
  --max-residual R         refuse a drive whose lines lie more than R mm/s off its scale
                           (default 0.05, a fifth of the natural line width)
  --drive linear|sinusoidal
                           a constant-acceleration drive (mm/s per channel and the
                           zero-velocity channel; the default) or a sinusoidal one (the
                           velocity amplitude and the zero-velocity channel)
  --bounds FIRST,LAST      search and fit channels FIRST to LAST (after folding)
  --format NAME            read the foils in this format (asc, unf, counts, xy, ws5,
                           w98, mpa, chn, mcs); without it each file's content tells
  --save FILE              write the calibration (the mean of several foils) to FILE, for
                           qfv fit --calibrate foil:FILE
  -h, --help               this text

Errors are standard errors, widened by the root of the drive's reduced chi-square when the
lines lie off the scale by more than their counting errors (with a warning). Velocities and
isomer shifts on this scale are relative to alpha-iron (the foil's centroid at zero).
Several foils print one line each and their weighted mean.
Exit status: 0 when every foil gave a calibration, 1 when some did not, 2 for a usage or
input error.
)";

std::string parseOptions(const std::vector<std::string>& args, CalibrateOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      o.help = true;
      continue;
    }
    if (a.empty() || a[0] != '-') {
      o.foils.push_back(a);
      continue;
    }
    std::string name = a, value;
    const size_t eq = a.find('=');
    if (eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    } else if (a == "--folded") {
      o.folded = true;
      continue;
    } else if (a == "--fold" || a == "--drive" || a == "--bounds" || a == "--save" || a == "--format" ||
               a == "--source-shift" || a == "--max-residual") {
      if (i + 1 >= args.size()) return a + " needs a value";
      value = args[++i];
    } else {
      return "unknown option " + a;
    }
    if (name == "--source-shift" || name == "--max-residual") {
      char* end = nullptr;
      const double v = std::strtod(value.c_str(), &end);
      if (value.empty() || *end || !std::isfinite(v) || std::fabs(v) > 10.0 || (name == "--max-residual" && !(v > 0)))
        return name == "--source-shift" ? "--source-shift takes alpha-iron's isomer shift against the source in mm/s"
                                         : "--max-residual takes a tolerance in mm/s above 0";
      if (name == "--source-shift") {
        o.sourceShiftKnown = true;
        o.sourceShiftMmPerS = v;
      } else {
        o.maxResidualMmPerS = v;
      }
    } else if (name == "--fold") {
      o.foldAsked = true;
      std::string typed;
      if (value == "auto") {
        o.foldAuto = true;
      } else if (batch::typedNumber(value, typed)) {
        o.foldAuto = false;
        o.foldPoint = std::strtof(typed.c_str(), nullptr);
      } else {
        return "--fold takes auto or a folding point (a channel number such as 512.5)";
      }
    } else if (name == "--drive") {
      if (value == "linear") o.drive = DriveKind::kLinear;
      else if (value == "sinusoidal") o.drive = DriveKind::kSinusoidal;
      else return "--drive takes linear or sinusoidal";
    } else if (name == "--bounds") {
      const size_t comma = value.find(',');
      char* end1 = nullptr;
      char* end2 = nullptr;
      const std::string a1 = value.substr(0, comma);
      const std::string a2 = comma == std::string::npos ? std::string() : value.substr(comma + 1);
      const long f = std::strtol(a1.c_str(), &end1, 10);
      const long l = std::strtol(a2.c_str(), &end2, 10);
      if (comma == std::string::npos || a1.empty() || a2.empty() || *end1 || *end2 || f < 1 || l <= f || l > kMaxChannels)
        return "--bounds takes FIRST,LAST: channels with 1 <= FIRST < LAST";
      o.first = static_cast<int32_t>(f);
      o.last = static_cast<int32_t>(l);
    } else if (name == "--format") {
      o.format = spectrumFormatNamed(value);
      if (o.format == SpectrumFormat::kUnknown) return "--format takes " + spectrumFormatNames();
    } else if (name == "--save") {
      if (value.empty()) return "--save needs a file name";
      o.save = value;
    } else {
      return "unknown option " + name;
    }
  }
  if (!o.help && o.foils.empty()) return "no foil spectrum given";
  if (o.folded && o.foldAsked) return "--folded and --fold exclude each other: a folded spectrum is not folded again";
  return {};
}

const char* scaleName(DriveKind d) { return d == DriveKind::kLinear ? "mm/s per channel" : "mm/s amplitude"; }

std::string scaleText(DriveKind d, double v, double e) {
  return d == DriveKind::kLinear ? fmt("%.7f", v) + " +- " + fmt("%.7f", e) : fmt("%.4f", v) + " +- " + fmt("%.4f", e);
}

// A linear drive's factor carries its direction; a sinusoidal drive's amplitude is a size.
std::string calibrationText(DriveKind d, DriveDirection direction, double scale, double scaleError, double centre,
                            double centreError) {
  const bool reversed = direction == DriveDirection::kReversed;
  std::string t = scaleText(d, d == DriveKind::kLinear && reversed ? -scale : scale, scaleError) + " " + scaleName(d);
  if (d == DriveKind::kSinusoidal && reversed) t += " (reversed)";
  return t + ", zero velocity at channel " + fmt("%.4f", centre) + " +- " + fmt("%.4f", centreError);
}

std::string calibrationText(const FoilCalibration& c) {
  return calibrationText(c.drive, c.direction, c.scale, c.scaleError, c.centre, c.centreError);
}

std::string directionText(const FoilCalibration& c, const CalibrateOptions& o) {
  const std::string offset = fmt("%+.4f", c.centroidOffsetMmPerS) + " +- " + fmt("%.4f", c.centroidOffsetError);
  if (c.direction == DriveDirection::kAsRecorded)
    return std::string("as recorded, the velocity rising with the channel (") +
           (o.sourceShiftKnown ? "the source shift could not tell it"
                               : "a foil alone cannot tell; --source-shift gives alpha-iron's shift against the source") +
           ")";
  return std::string(c.direction == DriveDirection::kForward ? "forward, the velocity rising" : "reversed, the velocity falling") +
         " with the channel (the drive's zero lies " + offset + " mm/s from alpha-iron on the recorded scale, the source shift is " +
         fmt("%+.4f", o.sourceShiftMmPerS) + " mm/s)";
}

void printLines(std::FILE* out, const FoilCalibration& c) {
  std::fprintf(out, "  line   channel              velocity  residual  width (mm/s)\n");
  for (int i = 0; i < 6; ++i) {
    const FoilLine& l = c.lines[i];
    std::fprintf(out, "  %4d %10.4f +- %-8.4f %8.4f %+9.4f   %.4f +- %.4f\n", i + 1, l.channel, l.channelError,
                 l.velocityMmPerS, l.residualMmPerS, l.widthMmPerS, l.widthMmPerSError);
  }
  std::fprintf(out, "  drive chi2 %.2f for 4 degrees of freedom (reduced %.2f), largest residual %.4f mm/s\n",
               c.lineChiSquare, c.lineReducedChiSquare, c.maxResidualMmPerS);
}

void printWarnings(std::FILE* out, std::FILE* err, const std::string& name, const FoilCalibration& c) {
  for (const std::string& w : c.warnings) {
    std::fprintf(out, "  warning: %s\n", w.c_str());
    std::fprintf(err, "qfv calibrate: %s: warning: %s\n", io::visibleText(name).c_str(), w.c_str());
  }
}

void printDetail(std::FILE* out, const std::string& name, const PreparedFoil& p, const FoilCalibration& c,
                 const CalibrateOptions& o) {
  std::string head = name + ": ";
  if (p.foldPoint > 0) head += "folded at " + fmt("%.1f", p.foldPoint) + " to ";
  head += std::to_string(c.channelCount) + " channels; six lines fitted in " + std::to_string(c.fitIterations) +
          " iterations, chi2 " + fmt("%.2f", c.fitChiSquare) + " (reduced " + fmt("%.3f", c.fitReducedChiSquare) + ")";
  if (!p.format.empty()) head += "; read as " + p.format;
  std::fprintf(out, "%s\n", io::visibleText(head).c_str());
  std::fprintf(out, "  %s drive: %s\n", c.drive == DriveKind::kLinear ? "linear" : "sinusoidal", calibrationText(c).c_str());
  std::fprintf(out, "  direction: %s\n", directionText(c, o).c_str());
  std::fprintf(out, "  velocities relative to alpha-iron (its centroid at zero), as the isomer shifts fitted on this scale\n");
  printLines(out, c);
}

std::string widthRange(const FoilCalibration& c) {
  double lo = c.lines[0].widthMmPerS, hi = lo;
  for (const FoilLine& l : c.lines) {
    lo = std::min(lo, l.widthMmPerS);
    hi = std::max(hi, l.widthMmPerS);
  }
  return fmt("%.4f", lo) + " to " + fmt("%.4f", hi) + " mm/s";
}

// Weighted mean of values with their errors, and its error.
void weightedMean(const std::vector<double>& v, const std::vector<double>& e, double& mean, double& error) {
  double sw = 0, swv = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double w = 1.0 / (e[i] * e[i]);
    sw += w;
    swv += w * v[i];
  }
  mean = swv / sw;
  error = 1.0 / std::sqrt(sw);
}

}  // namespace

namespace batch {

double signedScale(const FoilScale& s) { return directionSign(s.direction) * s.scale; }

std::string calibrationFileText(const FoilScale& s) {
  const bool linear = s.drive == DriveKind::kLinear;
  std::string t = std::string(kFileMarker) + " " + std::to_string(kFileVersion) + "\r\n";
  t += std::string("drive ") + (linear ? "linear" : "sinusoidal") + "\r\n";
  t += std::string(linear ? "factor " : "amplitude ") + fmt("%.9g", linear ? signedScale(s) : s.scale) + " " +
       fmt("%.3g", s.scaleError) +
       (linear ? "   # mm/s per channel (negative: the velocity falls with the channel), standard error\r\n"
               : "   # mm/s, standard error\r\n");
  t += "centre " + fmt("%.9g", s.centre) + " " + fmt("%.3g", s.centreError) + "   # zero-velocity channel, standard error\r\n";
  t += std::string("direction ") +
       (s.direction == DriveDirection::kForward    ? "forward   # from the source shift\r\n"
        : s.direction == DriveDirection::kReversed ? "reversed   # from the source shift\r\n"
                                                   : "recorded   # as recorded: a foil alone cannot tell\r\n");
  t += "fold " + fmt("%.9g", s.foldPoint) + "   # the foil's folding point; 0: not folded\r\n";
  t += "foils " + s.source + "\r\n";
  return t;
}

namespace {

// A saved calibration: version 1 (drive, scale, centre, foils) or 2 (and the direction and
// the folding point). A negative linear factor is a reversed drive; an amplitude is a size.
std::string readCalibrationText(const std::string& path, const std::string& bytes, FoilScale& s) {
  io::TextLines lines(bytes);
  std::string line;
  lines.next(line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  const std::string marker = std::string(kFileMarker) + " ";
  const std::string version = line.substr(std::min(line.size(), marker.size()));
  if (version != "1" && version != "2")
    return path + ": a calibration file of an unknown version (" + version + "; this program reads 1 and 2)";
  bool drive = false, scale = false, centre = false, direction = false;
  double signedValue = 0;
  std::string directionWord;
  while (lines.next(line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "drive") {
      std::string kind;
      words >> kind;
      if (kind != "linear" && kind != "sinusoidal") return path + ": unknown drive " + kind;
      s.drive = kind == "linear" ? DriveKind::kLinear : DriveKind::kSinusoidal;
      drive = true;
    } else if (key == "factor" || key == "amplitude") {
      scale = static_cast<bool>(words >> signedValue >> s.scaleError);
      if (scale && key == "amplitude" && !(signedValue > 0))
        return path + ": the amplitude must be above 0 (a reversed sinusoidal drive says \"direction reversed\")";
      if (scale && key == "factor" && !(signedValue != 0)) return path + ": the factor must not be 0";
    } else if (key == "centre") {
      centre = static_cast<bool>(words >> s.centre >> s.centreError);
    } else if (key == "direction" && version == "2") {
      words >> directionWord;
      if (directionWord != "forward" && directionWord != "reversed" && directionWord != "recorded")
        return path + ": the direction is forward, reversed or recorded, not " + directionWord;
      direction = true;
    } else if (key == "fold" && version == "2") {
      if (!(words >> s.foldPoint) || !(s.foldPoint == 0 || (s.foldPoint >= 1 && s.foldPoint <= kMaxChannels)))
        return path + ": the folding point is 0 or a channel from 1 to " + std::to_string(kMaxChannels);
    } else if (key == "foils") {
      std::getline(words >> std::ws, s.source);
    }
  }
  if (!drive || !scale || !centre) return path + ": a calibration file needs its drive, factor or amplitude, and centre";
  if (version == "2" && !direction) return path + ": a calibration file of version 2 needs its direction";
  s.scale = std::fabs(signedValue);
  const bool negative = signedValue < 0;
  // The calibration dialog's limits of a factor; an amplitude is a velocity of the same range.
  if (!(s.scale >= 1.0E-8 && s.scale <= 10000.0))
    return path + ": the " + (s.drive == DriveKind::kLinear ? "factor's size" : "amplitude") +
           " must lie between 1E-8 and 10000 mm/s" + (s.drive == DriveKind::kLinear ? " per channel" : "");
  if (directionWord == "reversed") {
    s.direction = DriveDirection::kReversed;
    if (s.drive == DriveKind::kLinear && !negative)
      return path + ": a reversed linear drive has a negative factor";
  } else {
    s.direction = directionWord == "forward" ? DriveDirection::kForward
                  : negative                 ? DriveDirection::kReversed
                                             : DriveDirection::kAsRecorded;
    if (negative && direction) return path + ": a negative factor is a reversed drive, not " + directionWord;
  }
  if (!(std::isfinite(s.scale) && std::isfinite(s.centre))) return path + ": the scale and the centre must be numbers";
  if (s.source.empty()) s.source = fs::path(path).filename().string();
  return {};
}

}  // namespace

std::string calibrationFromText(const std::string& name, const std::string& text, FoilScale& s) {
  return readCalibrationText(name, text, s);
}

std::string foilScaleFromFile(const std::string& path, FoilScale& s) {
  std::string bytes;
  if (std::string why = io::readInputFile(path, io::InputKind::kCalibration, bytes); !why.empty())
    return path + ": " + why;
  if (bytes.rfind(kFileMarker, 0) == 0) return calibrationFromText(path, bytes, s);
  CalibrateOptions o;
  const auto session = std::make_unique<Session>();
  PreparedFoil p = batch::prepareFoil(*session, path, o);
  if (!p.problem.empty()) return path + ": neither a calibration file nor a foil spectrum: " + p.problem;
  p.request.stopRequested = [] { return stopSignal() != 0; };
  const FoilCalibration c = calibrateFoil(p.request);
  if (c.status != FoilStatus::kOk) return path + ": cannot calibrate the foil: " + c.message;
  s.drive = c.drive;
  s.scale = c.scale;
  s.scaleError = c.scaleError;
  s.centre = c.centre;
  s.centreError = c.centreError;
  s.direction = c.direction;
  s.foldPoint = p.foldPoint;
  s.source = fs::path(path).filename().string();
  return {};
}

}  // namespace batch

int runCalibrateCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CalibrateOptions o;
  const std::string usage = parseOptions(args, o);
  if (o.help) {
    std::fputs(kHelp, out);
    return 0;
  }
  if (!usage.empty()) {
    std::fprintf(err, "qfv calibrate: %s (qfv calibrate --help describes the options)\n", io::visibleText(usage).c_str());
    return kUsageOrInput;
  }
  if (const std::string why = io::checkPlannedOutputs(o.foils, {{"--save", o.save, false, ""}}, false); !why.empty()) {
    std::fprintf(err, "qfv calibrate: %s\n", io::visibleText(why).c_str());
    return kUsageOrInput;
  }
  initWorkingState();
  batch::StopSignalGuard stopSignals;
  const auto stopped = [err] {
    if (!batch::stopSignal()) return false;
    std::fprintf(err, "qfv calibrate: stopped by %s\n", batch::stopSignalName(batch::stopSignal()));
    return true;
  };
  int status = 0;
  const bool several = o.foils.size() > 1;
  std::vector<double> scales, scaleErrors, centres, centreErrors;
  std::string sources;
  std::vector<DriveDirection> directions;
  std::vector<double> foldPoints;
  for (const std::string& foil : o.foils) {
    // Each foil on a session of its own, from the same start.
    const std::string shown = io::visibleText(foil);
    const auto session = std::make_unique<Session>();
    PreparedFoil p = batch::prepareFoil(*session, foil, o);
    if (stopped()) return 128 + batch::stopSignal();
    p.request.stopRequested = [] { return batch::stopSignal() != 0; };
    if (!p.problem.empty()) {
      std::fprintf(err, "qfv calibrate: %s: %s\n", shown.c_str(), io::visibleText(p.problem).c_str());
      status = kUsageOrInput;
      continue;
    }
    for (const std::string& note : p.notes)
      std::fprintf(err, "qfv calibrate: %s: warning: %s\n", shown.c_str(), io::visibleText(note).c_str());
    const FoilCalibration c = calibrateFoil(p.request);
    // Nothing of a run cut short is printed as a result or saved.
    if (stopped()) return 128 + batch::stopSignal();
    if (c.status != FoilStatus::kOk) {
      std::fprintf(out, "%s: error: %s\n", shown.c_str(), io::visibleText(c.message).c_str());
      if (c.status == FoilStatus::kNotOnDrive) printLines(out, c);
      std::fprintf(err, "qfv calibrate: %s: %s\n", shown.c_str(), io::visibleText(c.message).c_str());
      if (status == 0) status = 1;
      continue;
    }
    if (several)
      std::fprintf(out, "%s: %s, drive chi2 %.2f, largest residual %.4f mm/s, widths %s; read as %s\n", shown.c_str(),
                   calibrationText(c).c_str(), c.lineChiSquare, c.maxResidualMmPerS, widthRange(c).c_str(),
                   p.format.c_str());
    else
      printDetail(out, foil, p, c, o);
    printWarnings(out, err, foil, c);
    directions.push_back(c.direction);
    foldPoints.push_back(p.foldPoint);
    scales.push_back(c.scale);
    scaleErrors.push_back(c.scaleError);
    centres.push_back(c.centre);
    centreErrors.push_back(c.centreError);
    sources += (sources.empty() ? "" : " ") + fs::path(foil).filename().string();
  }
  if (scales.empty()) return status;
  FoilScale mean;
  mean.drive = o.drive;
  mean.source = sources;
  // Foils of one drive share its direction; one that the source shift could not place follows the others.
  for (DriveDirection d : directions) {
    if (d == DriveDirection::kAsRecorded) continue;
    if (mean.direction != DriveDirection::kAsRecorded && mean.direction != d) {
      std::fprintf(err, "qfv calibrate: the foils disagree on the drive's direction: they are not of one drive\n");
      return 1;
    }
    mean.direction = d;
  }
  // The folding point is kept when every foil was folded at it.
  mean.foldPoint = foldPoints.front();
  for (double f : foldPoints)
    if (f != mean.foldPoint) mean.foldPoint = 0;
  weightedMean(scales, scaleErrors, mean.scale, mean.scaleError);
  weightedMean(centres, centreErrors, mean.centre, mean.centreError);
  if (several) {
    auto spread = [](const std::vector<double>& v) {
      return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    std::fprintf(out, "mean of %zu: %s (spread %s and %s)\n", scales.size(),
                 calibrationText(o.drive, mean.direction, mean.scale, mean.scaleError, mean.centre, mean.centreError).c_str(),
                 fmt(o.drive == DriveKind::kLinear ? "%.7f" : "%.4f", spread(scales)).c_str(),
                 fmt("%.4f", spread(centres)).c_str());
  }
  std::error_code ec;
  if (!o.save.empty()) fs::create_directories(fs::path(o.save).parent_path(), ec);
  if (!o.save.empty() && !io::replaceFileAtomically(o.save, batch::calibrationFileText(mean))) {
    std::fprintf(err, "qfv calibrate: --save %s: cannot be written\n", io::visibleText(o.save).c_str());
    return kUsageOrInput;
  }
  return status;
}

}  // namespace qfv
