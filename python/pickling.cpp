#include "python/pickling.h"

#include <pybind11/stl.h>

#include <cstring>
#include <string>

#include "job/fit_details.h"

namespace py = pybind11;

namespace qfv::python {

namespace {

// Raised to the layout of a state: a pickle of another layout is refused, not misread.
constexpr int kStateLayout = 1;

std::string textOf(const py::handle& h) { return h.cast<std::string>(); }

}  // namespace

void checkState(const py::tuple& t, const char* kind, size_t size) {
  if (t.size() != size || !py::isinstance<py::str>(t[0]) || textOf(t[0]) != kind || t[1].cast<int>() != kStateLayout)
    throw py::value_error(std::string("not a pickled qfv.") + kind + " of this version of the module");
}

py::bytes floatBytes(const float* v, size_t n) {
  return py::bytes(reinterpret_cast<const char*>(v), n * sizeof(float));
}

std::vector<float> floatsOf(const py::handle& bytes) {
  const std::string b = bytes.cast<std::string>();
  if (b.size() % sizeof(float) != 0) throw py::value_error("a pickled array of floats has a partial number");
  std::vector<float> v(b.size() / sizeof(float));
  if (!v.empty()) std::memcpy(v.data(), b.data(), b.size());
  return v;
}

// A field added to these records must be pickled too: these sizes say when one is.
static_assert(sizeof(SpectrumData) == 4256, "pickle every field of SpectrumData");
static_assert(sizeof(SpectrumRecord) == 4344, "pickle every field of LoadedSpectrum");

py::tuple spectrumState(const SpectrumRecord& s) {
  const SpectrumData& d = s.data;
  // A divided spectrum keeps its errors after the counts, in the same record.
  const size_t kept = std::min(d.counts.size(), static_cast<size_t>(d.channelCount) * (s.divided ? 2 : 1));
  return py::make_tuple("Spectrum", kStateLayout, floatBytes(d.counts.data(), kept), d.channelCount, d.fitFirst,
                        d.fitLast, d.displayMin, d.displayMax, py::bytes(d.title.str()), py::bytes(d.fileName.str()),
                        d.intensityMode, s.divided, s.folded, s.format, s.formatName,
                        floatBytes(s.velocities.data(), s.velocities.size()), s.notes);
}

SpectrumRecord spectrumFromState(const py::tuple& t) {
  checkState(t, "Spectrum", 17);
  SpectrumRecord s;
  SpectrumData& d = s.data;
  const std::vector<float> counts = floatsOf(t[2]);
  d.channelCount = t[3].cast<int32_t>();
  if (counts.size() > d.counts.size() || d.channelCount < 1 || d.channelCount > kMaxChannels)
    throw py::value_error("a pickled qfv.Spectrum holds more channels than a spectrum has");
  std::copy(counts.begin(), counts.end(), d.counts.begin());
  d.fitFirst = t[4].cast<int32_t>();
  d.fitLast = t[5].cast<int32_t>();
  d.displayMin = t[6].cast<float>();
  d.displayMax = t[7].cast<float>();
  d.title = Title(textOf(t[8]));
  d.fileName = FileName(textOf(t[9]));
  d.intensityMode = t[10].cast<bool>();
  s.divided = t[11].cast<bool>();
  s.folded = t[12].cast<bool>();
  s.format = t[13].cast<int32_t>();
  s.formatName = textOf(t[14]);
  s.velocities = floatsOf(t[15]);
  for (py::handle n : t[16]) s.notes.push_back(textOf(n));
  return s;
}

// A field added to the foil's records must be pickled too: these sizes say when one is.
static_assert(sizeof(FoilLine) == 9 * sizeof(double), "pickle every field of FoilLine");
static_assert(sizeof(FoilCalibration) == 624, "pickle every field of FoilCalibration");

py::tuple calibrationState(const CalibrationSpec& c) {
  py::object foil = py::none();
  if (c.foil) {
    const FoilCalibration& f = *c.foil;
    py::list lines;
    for (const FoilLine& l : f.lines)
      lines.append(py::make_tuple(l.channel, l.channelError, l.depth, l.widthChannels, l.widthChannelsError,
                                  l.widthMmPerS, l.widthMmPerSError, l.residualMmPerS, l.velocityMmPerS));
    foil = py::make_tuple(static_cast<int>(f.status), f.message, static_cast<int>(f.drive), f.channelCount, f.folded,
                          f.scale, f.scaleError, f.centre, f.centreError, f.lineChiSquare, f.lineCount, lines,
                          f.fitChiSquare, f.fitReducedChiSquare, f.fitIterations, f.lineReducedChiSquare,
                          f.errorsScaled, f.maxResidualMmPerS, static_cast<int>(f.direction), f.centroidOffsetMmPerS,
                          f.centroidOffsetError, f.warnings);
  }
  return py::make_tuple("Calibration", kStateLayout, c.linear, c.value, c.centre, foil);
}

CalibrationSpec calibrationFromState(const py::tuple& t) {
  checkState(t, "Calibration", 6);
  CalibrationSpec c;
  c.linear = t[2].cast<bool>();
  c.value = textOf(t[3]);
  c.centre = textOf(t[4]);
  if (!t[5].is_none()) {
    const auto s = t[5].cast<py::tuple>();
    if (s.size() != 22) throw py::value_error("not a pickled qfv.Calibration of this version");
    auto f = std::make_shared<FoilCalibration>();
    f->status = static_cast<FoilStatus>(s[0].cast<int>());
    f->message = textOf(s[1]);
    f->drive = static_cast<DriveKind>(s[2].cast<int>());
    f->channelCount = s[3].cast<int32_t>();
    f->folded = s[4].cast<bool>();
    f->scale = s[5].cast<double>();
    f->scaleError = s[6].cast<double>();
    f->centre = s[7].cast<double>();
    f->centreError = s[8].cast<double>();
    f->lineChiSquare = s[9].cast<double>();
    f->lineCount = s[10].cast<int32_t>();
    const auto lines = s[11].cast<py::list>();
    if (lines.size() != f->lines.size()) throw py::value_error("a pickled foil calibration has six lines");
    for (size_t k = 0; k < f->lines.size(); ++k) {
      const auto l = lines[k].cast<py::tuple>();
      FoilLine& line = f->lines[k];
      double* fields[] = {&line.channel,           &line.channelError, &line.depth,
                          &line.widthChannels,     &line.widthChannelsError, &line.widthMmPerS,
                          &line.widthMmPerSError,  &line.residualMmPerS, &line.velocityMmPerS};
      if (l.size() != std::size(fields)) throw py::value_error("not a pickled qfv.Calibration of this version");
      for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = l[i].cast<double>();
    }
    f->fitChiSquare = s[12].cast<float>();
    f->fitReducedChiSquare = s[13].cast<float>();
    f->fitIterations = s[14].cast<int32_t>();
    f->lineReducedChiSquare = s[15].cast<double>();
    f->errorsScaled = s[16].cast<bool>();
    f->maxResidualMmPerS = s[17].cast<double>();
    f->direction = static_cast<DriveDirection>(s[18].cast<int>());
    f->centroidOffsetMmPerS = s[19].cast<double>();
    f->centroidOffsetError = s[20].cast<double>();
    for (py::handle w : s[21]) f->warnings.push_back(textOf(w));
    c.foil = std::move(f);
  }
  return c;
}

py::tuple tmatrixState(const TmatrixModel& m) {
  return py::make_tuple("Tmatrix", kStateLayout, py::bytes(m.text), m.path);
}

TmatrixModel tmatrixFromState(const py::tuple& t) {
  checkState(t, "Tmatrix", 4);
  return tmatrixFromText(textOf(t[2]), textOf(t[3]));
}

py::tuple siteModelState(const SiteModelFile& m) {
  return py::make_tuple("SiteModel", kStateLayout, py::bytes(m.text), m.path);
}

SiteModelFile siteModelFromState(const py::tuple& t) {
  checkState(t, "SiteModel", 4);
  return siteModelFromText(textOf(t[2]), textOf(t[3]));
}

namespace {

py::bytes floatVector(const std::vector<float>& v) { return floatBytes(v.data(), v.size()); }

py::list stringList(const std::vector<std::string>& v) {
  py::list l;
  for (const std::string& s : v) l.append(py::bytes(s));
  return l;
}

py::bytes doubleVector(const std::vector<double>& v) {
  return py::bytes(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

std::vector<double> doublesOf(const py::handle& bytes) {
  const std::string b = bytes.cast<std::string>();
  if (b.size() % sizeof(double) != 0) throw py::value_error("a pickled array of doubles has a partial number");
  std::vector<double> v(b.size() / sizeof(double));
  if (!v.empty()) std::memcpy(v.data(), b.data(), b.size());
  return v;
}

py::tuple statisticsState(const sites::FitStatistics& s) {
  return py::make_tuple(s.channels, s.fittedValues, s.chiSquareProbability, s.aic, s.aicc, s.bic, s.runs, s.positive,
                        s.negative, s.runsProbability);
}

sites::FitStatistics statisticsOf(const py::handle& h) {
  const auto t = h.cast<py::tuple>();
  sites::FitStatistics s;
  s.channels = t[0].cast<double>();
  s.fittedValues = t[1].cast<double>();
  s.chiSquareProbability = t[2].cast<double>();
  s.aic = t[3].cast<double>();
  s.aicc = t[4].cast<double>();
  s.bic = t[5].cast<double>();
  s.runs = t[6].cast<int>();
  s.positive = t[7].cast<int>();
  s.negative = t[8].cast<int>();
  s.runsProbability = t[9].cast<double>();
  return s;
}

std::vector<std::string> stringsOf(const py::handle& h) {
  std::vector<std::string> v;
  for (py::handle s : h) v.push_back(textOf(s));
  return v;
}

}  // namespace

// The outcome's sites and figure stay behind (the curves carry what they show); a field added to
// the outcome (or its details), or to what a fit keeps beside it, fails this until the state below
// carries it and the size is set anew.
// The bootstrap and the likelihood profile are qfv fit's alone (the module asks for neither).
static_assert(sizeof(batch::SpectrumOutcome) == 912, "pickle every field of SpectrumOutcome");
static_assert(sizeof(sites::FitStatistics) == 72, "pickle every field of FitStatistics");
static_assert(sizeof(FitOutput) == 1104, "pickle every field of FitOutput");
static_assert(sizeof(VelocityScale) == 40, "pickle every field of VelocityScale");

py::tuple resultState(const FitResultObject& r) {
  const FitOutput& out = r.output;
  const batch::SpectrumOutcome& o = out.outcome;
  py::list fixed, atBound;
  for (bool f : o.fixed) fixed.append(f);
  for (bool b : o.atBound) atBound.append(b);
  py::list sites;
  for (const std::vector<float>& s : o.curves.sites) sites.append(floatVector(s));
  const py::tuple curves = py::make_tuple(floatVector(o.curves.model), floatVector(o.curves.background), sites);
  const VelocityScale& v = out.scale;
  const py::tuple scale = py::make_tuple(v.calibrated, v.linear, v.factor, v.centre, v.channelCount,
                                         floatVector(v.sinusoidal));
  return py::make_tuple("FitResult", kStateLayout, static_cast<int>(o.status), py::bytes(o.message), py::bytes(o.warning),
                        o.iterations, o.chiSquare, o.reducedChiSquare, o.misfit, o.misfitError, doubleVector(o.values),
                        doubleVector(o.errors), fixed, py::bytes(batch::encodeDetails(o.details)),
                        stringList(o.inputWarnings), floatVector(out.counts), floatVector(out.sigma),
                        py::bytes(out.spectrumName), stringList(r.names), stringList(r.siteNames), r.siteModel,
                        py::bytes(r.modelTitle), py::bytes(r.method), curves, stringList(out.curveSites),
                        out.keptCurves, out.fitted, out.fitFirst, out.fitLast, scale, py::bytes(out.report),
                        o.foldPoint, py::bytes(o.foldFrom), py::bytes(o.format), o.fileVelocities, atBound,
                        stringList(o.fitWarnings), o.statisticsKnown, statisticsState(o.statistics));
}

FitResultObject resultFromState(const py::tuple& t) {
  checkState(t, "FitResult", 39);
  FitResultObject r;
  FitOutput& out = r.output;
  batch::SpectrumOutcome& o = out.outcome;
  o.status = static_cast<batch::FitStatus>(t[2].cast<int>());
  o.message = textOf(t[3]);
  o.warning = textOf(t[4]);
  o.iterations = t[5].cast<int32_t>();
  o.chiSquare = t[6].cast<double>();
  o.reducedChiSquare = t[7].cast<double>();
  o.misfit = t[8].cast<double>();
  o.misfitError = t[9].cast<double>();
  o.values = doublesOf(t[10]);
  o.errors = doublesOf(t[11]);
  for (py::handle f : t[12]) o.fixed.push_back(f.cast<bool>());
  if (!batch::decodeDetails(textOf(t[13]), o.details)) throw py::value_error("a pickled qfv.FitResult has unreadable details");
  o.inputWarnings = stringsOf(t[14]);
  out.counts = floatsOf(t[15]);
  out.sigma = floatsOf(t[16]);
  out.spectrumName = textOf(t[17]);
  r.names = stringsOf(t[18]);
  r.siteNames = stringsOf(t[19]);
  r.siteModel = t[20].cast<bool>();
  r.modelTitle = textOf(t[21]);
  r.method = textOf(t[22]);
  const auto curves = t[23].cast<py::tuple>();
  o.curves.model = floatsOf(curves[0]);
  o.curves.background = floatsOf(curves[1]);
  for (py::handle s : curves[2]) o.curves.sites.push_back(floatsOf(s));
  out.curveSites = stringsOf(t[24]);
  out.keptCurves = t[25].cast<bool>();
  out.fitted = t[26].cast<bool>();
  out.fitFirst = t[27].cast<int32_t>();
  out.fitLast = t[28].cast<int32_t>();
  const auto scale = t[29].cast<py::tuple>();
  VelocityScale& v = out.scale;
  v.calibrated = scale[0].cast<bool>();
  v.linear = scale[1].cast<bool>();
  v.factor = scale[2].cast<float>();
  v.centre = scale[3].cast<float>();
  v.channelCount = scale[4].cast<int32_t>();
  v.sinusoidal = floatsOf(scale[5]);
  out.report = textOf(t[30]);
  o.foldPoint = t[31].cast<float>();
  o.foldFrom = textOf(t[32]);
  o.format = textOf(t[33]);
  o.fileVelocities = t[34].cast<bool>();
  for (py::handle b : t[35]) o.atBound.push_back(b.cast<bool>());
  o.fitWarnings = stringsOf(t[36]);
  o.statisticsKnown = t[37].cast<bool>();
  o.statistics = statisticsOf(t[38]);
  return r;
}

}  // namespace qfv::python
