// The state a joint fit's result pickles to: every number it shows, its covariance as the factors
// it is kept in, so a series fitted on a cluster's worker comes back whole.
#include <pybind11/stl.h>

#include "python/pickling.h"

namespace py = pybind11;

namespace qfv::python {

namespace {

std::string textOf(const py::handle& h) { return h.cast<std::string>(); }

py::list texts(const std::vector<std::string>& v) {
  py::list l;
  for (const std::string& s : v) l.append(py::bytes(s));
  return l;
}

std::vector<std::string> textsOf(const py::handle& h) {
  std::vector<std::string> v;
  for (py::handle s : h) v.push_back(textOf(s));
  return v;
}

// A field added to these records must be pickled too: these sizes say when one is. The outcome's
// site model stays behind: the result shows only its sites' labels, which travel beside it.
static_assert(sizeof(joint::JointValueResult) == 3 * sizeof(std::string) + 32, "pickle every field of JointValueResult");
static_assert(sizeof(sites::FittedValue) == sizeof(std::string) + 24, "pickle every field of FittedValue");
static_assert(sizeof(sites::SiteAreaValue) == sizeof(std::string) + 32, "pickle every field of SiteAreaValue");
static_assert(sizeof(joint::JointSpectrumResult) == sizeof(std::string) + 24 + 7 * sizeof(std::vector<double>),
              "pickle every field of JointSpectrumResult");
static_assert(sizeof(sites::DistributionResult) == sizeof(std::string) + 120, "pickle every field of DistributionResult");
static_assert(sizeof(sites::BinValue) == 24, "pickle every field of BinValue");
static_assert(sizeof(joint::BlockArrowInverse) == 16 + 3 * sizeof(std::vector<double>), "pickle every field of BlockArrowInverse");
static_assert(sizeof(JointFitOutput) == sizeof(joint::JointOutcome) + 3 * sizeof(std::vector<std::string>),
              "pickle every field of JointFitOutput");

py::list binsState(const std::vector<sites::BinValue>& bins) {
  py::list l;
  for (const sites::BinValue& b : bins) l.append(py::make_tuple(b.centre, b.probability, b.error));
  return l;
}

std::vector<sites::BinValue> binsOf(const py::handle& h) {
  std::vector<sites::BinValue> v;
  for (py::handle b : h) {
    const auto t = b.cast<py::tuple>();
    v.push_back({t[0].cast<double>(), t[1].cast<double>(), t[2].cast<double>()});
  }
  return v;
}

py::tuple spectrumState(const joint::JointSpectrumResult& r) {
  py::list parameters, sites, distributions;
  for (const sites::DistributionResult& d : r.distributions)
    distributions.append(py::make_tuple(py::bytes(d.site), std::string(d.variable) == "field", d.mean, d.meanError, d.sigma,
                                        d.sigmaError, d.area, d.areaError, binsState(d.bins), d.smoothing, d.smoothingChosen,
                                        binsState(d.density)));
  for (const sites::FittedValue& v : r.parameters)
    parameters.append(py::make_tuple(py::bytes(v.name), v.value, v.error, v.fixed, v.tied, v.atBound, v.undetermined));
  for (const sites::SiteAreaValue& s : r.sites)
    sites.append(py::make_tuple(py::bytes(s.name), s.area, s.areaError, s.fraction, s.fractionError));
  return py::make_tuple(py::bytes(r.name), r.chiSquare, r.weightedChannels, parameters, sites, doubleBytes(r.curve),
                        doubleBytes(r.freeValues), doubleBytes(r.variable), r.degreesOfFreedom, doubleBytes(r.amplitudes),
                        distributions);
}

joint::JointSpectrumResult spectrumOf(const py::handle& h) {
  const auto t = h.cast<py::tuple>();
  joint::JointSpectrumResult r;
  r.name = textOf(t[0]);
  r.chiSquare = t[1].cast<double>();
  r.weightedChannels = t[2].cast<int>();
  for (py::handle p : t[3]) {
    const auto v = p.cast<py::tuple>();
    r.parameters.push_back({textOf(v[0]), v[1].cast<double>(), v[2].cast<double>(), v[3].cast<bool>(), v[4].cast<bool>(),
                            v[5].cast<bool>(), v[6].cast<bool>()});
  }
  for (py::handle p : t[4]) {
    const auto s = p.cast<py::tuple>();
    r.sites.push_back({textOf(s[0]), s[1].cast<double>(), s[2].cast<double>(), s[3].cast<double>(), s[4].cast<double>()});
  }
  r.curve = doublesFromBytes(t[5]);
  r.freeValues = doublesFromBytes(t[6]);
  r.variable = doublesFromBytes(t[7]);
  // Pickled before the spectra kept their share of the degrees of freedom and their distributions.
  if (t.size() < 11) return r;
  r.degreesOfFreedom = t[8].cast<double>();
  r.amplitudes = doublesFromBytes(t[9]);
  for (py::handle p : t[10]) {
    const auto d = p.cast<py::tuple>();
    sites::DistributionResult x;
    x.site = textOf(d[0]);
    x.variable = d[1].cast<bool>() ? "field" : "splitting";
    x.mean = d[2].cast<double>(), x.meanError = d[3].cast<double>();
    x.sigma = d[4].cast<double>(), x.sigmaError = d[5].cast<double>();
    x.area = d[6].cast<double>(), x.areaError = d[7].cast<double>();
    x.bins = binsOf(d[8]);
    x.smoothing = d[9].cast<double>();
    x.smoothingChosen = d[10].cast<bool>();
    x.density = binsOf(d[11]);
    r.distributions.push_back(std::move(x));
  }
  return r;
}

}  // namespace

py::tuple jointResultState(const JointFitOutput& r) {
  const joint::JointOutcome& o = r.outcome;
  py::list values, spectra, metadata;
  for (const joint::JointValueResult& v : o.values)
    values.append(py::make_tuple(py::bytes(v.name), py::bytes(v.parameter), static_cast<int>(v.law), py::bytes(v.variable),
                                 v.value, v.error, v.fixed));
  for (const joint::JointSpectrumResult& s : o.spectra) spectra.append(spectrumState(s));
  for (const metadata::Values& m : r.metadata) metadata.append(metadataState(m));
  const joint::BlockArrowInverse& c = o.covariance;
  // Last, the histogram bins left empty (their rows of the covariance are 0).
  const py::tuple covariance = py::make_tuple(c.blocks, c.local, c.shared, doubleBytes(c.sInverse), doubleBytes(c.k),
                                              doubleBytes(c.aInverse), py::bytes(std::string(o.empty.begin(), o.empty.end())));
  return py::make_tuple("JointResult", kStateLayout, static_cast<int>(o.status), py::bytes(o.message), o.iterations,
                        o.chiSquare, o.reducedChiSquare, o.degreesOfFreedom, values, spectra, texts(o.names), covariance,
                        o.covarianceScale, o.covarianceDefined, metadata, texts(r.warnings), texts(r.siteLabels));
}

JointFitOutput jointResultFromState(const py::tuple& t) {
  checkState(t, "JointResult", 17);
  JointFitOutput r;
  joint::JointOutcome& o = r.outcome;
  const int status = t[2].cast<int>();
  if (status < 0 || status > static_cast<int>(joint::JointStatus::kFailed))
    throw py::value_error("a pickled qfv.JointResult has an unknown status");
  o.status = static_cast<joint::JointStatus>(status);
  o.message = textOf(t[3]);
  o.iterations = t[4].cast<int>();
  o.chiSquare = t[5].cast<double>();
  o.reducedChiSquare = t[6].cast<double>();
  o.degreesOfFreedom = t[7].cast<int>();
  for (py::handle h : t[8]) {
    const auto v = h.cast<py::tuple>();
    const int law = v[2].cast<int>();
    if (law < 0 || law > static_cast<int>(joint::LawKind::kDebyeFraction))
      throw py::value_error("a pickled qfv.JointResult has an unknown law");
    o.values.push_back({textOf(v[0]), textOf(v[1]), static_cast<joint::LawKind>(law), textOf(v[3]), v[4].cast<double>(),
                        v[5].cast<double>(), v[6].cast<bool>()});
  }
  for (py::handle h : t[9]) o.spectra.push_back(spectrumOf(h));
  o.names = textsOf(t[10]);
  const auto c = t[11].cast<py::tuple>();
  joint::BlockArrowInverse& inverse = o.covariance;
  inverse.blocks = c[0].cast<int>();
  inverse.local = c[1].cast<int>();
  inverse.shared = c[2].cast<int>();
  inverse.sInverse = doublesFromBytes(c[3]);
  inverse.k = doublesFromBytes(c[4]);
  inverse.aInverse = doublesFromBytes(c[5]);
  const size_t blocks = static_cast<size_t>(inverse.blocks), local = static_cast<size_t>(inverse.local),
               shared = static_cast<size_t>(inverse.shared);
  if (c.size() > 6) {
    const std::string empty = c[6].cast<std::string>();
    o.empty.assign(empty.begin(), empty.end());
  }
  o.covarianceScale = t[12].cast<double>();
  o.covarianceDefined = t[13].cast<bool>();
  // The factors must be of the sizes their counts say, or at() would read past them.
  if (inverse.blocks < 0 || inverse.local < 0 || inverse.shared < 0 ||
      (o.covarianceDefined && (inverse.sInverse.size() != shared * shared || inverse.k.size() != blocks * local * shared ||
                               inverse.aInverse.size() != blocks * local * local ||
                               o.names.size() != blocks * local + shared)) ||
      (!o.empty.empty() && o.empty.size() != blocks * local + shared))
    throw py::value_error("a pickled qfv.JointResult has a covariance of the wrong size");
  for (py::handle h : t[14]) r.metadata.push_back(metadataFromState(h));
  r.warnings = textsOf(t[15]);
  r.siteLabels = textsOf(t[16]);
  if (r.metadata.size() < o.spectra.size() || r.warnings.size() < o.spectra.size())
    throw py::value_error("a pickled qfv.JointResult has metadata or warnings for other spectra");
  return r;
}

}  // namespace qfv::python
