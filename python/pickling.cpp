#include "python/pickling.h"

#include <pybind11/stl.h>

#include <cstring>
#include <string>

#include "job/fit_details.h"

namespace py = pybind11;

namespace qfv::python {

namespace {

std::string textOf(const py::handle& h) { return h.cast<std::string>(); }

}  // namespace

int checkState(const py::tuple& t, const char* kind, size_t size, size_t firstLayoutSize) {
  const int layout = t.size() >= 2 && py::isinstance<py::int_>(t[1]) ? t[1].cast<int>() : 0;
  // The first layout differs from this one only in what a result keeps.
  const bool known = (layout == kStateLayout && t.size() == size) ||
                     (layout == 1 && t.size() == (firstLayoutSize ? firstLayoutSize : size));
  if (!known || !py::isinstance<py::str>(t[0]) || textOf(t[0]) != kind)
    throw py::value_error(std::string("not a pickled qfv.") + kind + " of this version of the module");
  return layout;
}

py::bytes floatBytes(const float* v, size_t n) {
  return py::bytes(reinterpret_cast<const char*>(v), n * sizeof(float));
}

py::bytes doubleBytes(const std::vector<double>& v) {
  return py::bytes(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

std::vector<double> doublesFromBytes(const py::handle& bytes) {
  const std::string b = bytes.cast<std::string>();
  if (b.size() % sizeof(double) != 0) throw py::value_error("a pickled array of doubles has a partial number");
  std::vector<double> v(b.size() / sizeof(double));
  if (!v.empty()) std::memcpy(v.data(), b.data(), b.size());
  return v;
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

py::tuple spreadsState(const batch::SpectrumOutcome& o) {
  py::list spreads;
  for (const sites::Spread& x : o.bootstrap) spreads.append(py::make_tuple(py::bytes(x.name), x.scatter, x.low, x.high));
  return py::make_tuple(py::bytes(o.bootstrapMethod), o.bootstrapCopies, o.bootstrapFailed, spreads);
}

void spreadsOf(const py::handle& h, batch::SpectrumOutcome& o) {
  const auto t = h.cast<py::tuple>();
  o.bootstrapMethod = textOf(t[0]);
  o.bootstrapCopies = t[1].cast<int>();
  o.bootstrapFailed = t[2].cast<int>();
  for (py::handle x : t[3]) {
    const auto s = x.cast<py::tuple>();
    o.bootstrap.push_back({textOf(s[0]), s[1].cast<double>(), s[2].cast<double>(), s[3].cast<double>()});
  }
}

// A field added to these records must be pickled too: these sizes say when one is.
static_assert(sizeof(sites::Spread) == sizeof(std::string) + 3 * sizeof(double), "pickle every field of Spread");
static_assert(sizeof(sites::ProfileOutcome) == 128, "pickle every field of ProfileOutcome");

py::object profileState(const std::shared_ptr<const sites::ProfileOutcome>& p) {
  if (!p) return py::none();
  std::vector<double> points;
  for (const sites::ProfilePoint& x : p->points) points.insert(points.end(), {x.value, x.chiSquare});
  return py::make_tuple(py::bytes(p->name), p->best, p->low, p->high, p->lowAtBound, p->highAtBound, p->threshold,
                        doubleBytes(points), py::bytes(p->message));
}

std::shared_ptr<const sites::ProfileOutcome> profileOf(const py::handle& h) {
  if (h.is_none()) return nullptr;
  const auto t = h.cast<py::tuple>();
  auto p = std::make_shared<sites::ProfileOutcome>();
  p->name = textOf(t[0]);
  p->best = t[1].cast<double>();
  p->low = t[2].cast<double>();
  p->high = t[3].cast<double>();
  p->lowAtBound = t[4].cast<bool>();
  p->highAtBound = t[5].cast<bool>();
  p->threshold = t[6].cast<double>();
  const std::vector<double> points = doublesFromBytes(t[7]);
  if (points.size() % 2 != 0) throw py::value_error("a pickled likelihood profile has half a point");
  for (size_t k = 0; k < points.size(); k += 2) p->points.push_back({points[k], points[k + 1]});
  p->message = textOf(t[8]);
  return p;
}

}  // namespace

py::list metadataState(const metadata::Values& values) {
  py::list l;
  for (const auto& [name, value] : values) l.append(py::make_tuple(py::bytes(name), py::bytes(value)));
  return l;
}

metadata::Values metadataFromState(const py::handle& h) {
  metadata::Values v;
  for (py::handle e : h) {
    const auto t = e.cast<py::tuple>();
    v.emplace_back(textOf(t[0]), textOf(t[1]));
  }
  return v;
}

// The outcome's sites and figure stay behind (the curves carry what they show); a field added to
// the outcome (or its details), or to what a fit keeps beside it, fails this until the state below
// carries it and the size is set anew.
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
                        o.iterations, o.chiSquare, o.reducedChiSquare, o.misfit, o.misfitError, doubleBytes(o.values),
                        doubleBytes(o.errors), fixed, py::bytes(batch::encodeDetails(o.details)),
                        stringList(o.inputWarnings), floatVector(out.counts), floatVector(out.sigma),
                        py::bytes(out.spectrumName), stringList(r.names), stringList(r.siteNames), r.siteModel,
                        py::bytes(r.modelTitle), py::bytes(r.method), curves, stringList(out.curveSites),
                        out.keptCurves, out.fitted, out.fitFirst, out.fitLast, scale, py::bytes(out.report),
                        o.foldPoint, py::bytes(o.foldFrom), py::bytes(o.format), o.fileVelocities, atBound,
                        stringList(o.fitWarnings), o.statisticsKnown, statisticsState(o.statistics), spreadsState(o),
                        profileState(o.likelihoodProfile), metadataState(r.metadata));
}

FitResultObject resultFromState(const py::tuple& t) {
  // A result of the first layout was pickled without its bootstrap, profile and metadata.
  const bool whole = checkState(t, "FitResult", 42, 39) == kStateLayout;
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
  o.values = doublesFromBytes(t[10]);
  o.errors = doublesFromBytes(t[11]);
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
  if (!whole) return r;
  spreadsOf(t[39], o);
  o.likelihoodProfile = profileOf(t[40]);
  r.metadata = metadataFromState(t[41]);
  return r;
}

}  // namespace qfv::python
