// The Python module qfv: the engine's reading, preparing and fitting on numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include "display/fit_report.h"
#include "fit/sites/site_fit.h"
#include "job/number_text.h"
#include "platform/cp437.h"
#include "python/engine.h"
#include "python/model_report.h"
#include "python/pickling.h"
#include "python/result.h"
#include "python/joint_module.h"
#include "spectrum/calibration.h"

namespace py = pybind11;
using namespace qfv;
using namespace qfv::python;

namespace {

// errors= of fit: "covariance", "bootstrap:N" or "residual-bootstrap:N" (N copies, 2 to 100000),
// as qfv fit --errors takes them; with likelihood_profile, for site models only.
void setErrorMethod(FitInput& in, const std::string& errors, const std::optional<std::string>& profile) {
  const char* usage = "errors takes \"covariance\", \"bootstrap:N\" or \"residual-bootstrap:N\" (N copies, 2 to 100000)";
  if (errors != "covariance") {
    const size_t colon = errors.find(':');
    const std::string kind = errors.substr(0, colon);
    if (colon == std::string::npos || (kind != "bootstrap" && kind != "residual-bootstrap")) throw py::value_error(usage);
    const std::string count = errors.substr(colon + 1);
    int n = 0;
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (ec != std::errc() || end != count.data() + count.size() || n < 2 || n > 100000) throw py::value_error(usage);
    in.bootstrapCopies = n;
    in.residualBootstrap = kind == "residual-bootstrap";
    in.bootstrapJobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }
  if (profile) in.likelihoodProfile = *profile;
  if ((in.bootstrapCopies > 0 || profile) && !in.siteModel)
    throw py::value_error("errors and likelihood_profile are for site models (read_model)");
  if (profile && in.siteModel &&
      std::none_of(in.siteModel->parameters.begin(), in.siteModel->parameters.end(),
                   [&](const sites::Parameter& p) { return p.name == *profile && !p.fixed && p.tie < 0; }))
    throw py::value_error("likelihood_profile " + *profile + ": not a free value of the model");
}

// The three kinds of failure a caller may want to tell apart; all are qfv.Error.
py::object errorType, readErrorType, fitErrorType;

// Runs work in a thread of its own while the calling thread, between waits of 20 ms without
// the interpreter lock, runs Python's signal handlers: an exception from one (Ctrl-C's
// KeyboardInterrupt) stops the work at its next step and is raised as soon as it has stopped.
template <typename Result>
Result whileHandlingSignals(const std::function<Result(const StopFlag&)>& work) {
  StopFlag stop{false};
  std::future<Result> pending = std::async(std::launch::async, [&] { return work(stop); });
  for (;;) {
    std::future_status state;
    {
      py::gil_scoped_release free;
      state = pending.wait_for(std::chrono::milliseconds(20));
    }
    if (state == std::future_status::ready) return pending.get();
    if (PyErr_CheckSignals() != 0) {
      stop = true;
      {
        py::gil_scoped_release free;
        pending.wait();
      }
      throw py::error_already_set();
    }
  }
}

template <typename T>
py::array_t<T> arrayOf(const std::vector<T>& v) {
  py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

py::array_t<double> doublesOf(const std::vector<float>& v) {
  return arrayOf(std::vector<double>(v.begin(), v.end()));
}
py::array_t<double> doublesOf(const std::vector<double>& v) { return arrayOf(v); }

// A one-dimensional array of real numbers, each finite and within single precision.
std::vector<float> realArray(py::handle values, const std::string& what) {
  py::array a = py::module_::import("numpy").attr("asarray")(values);
  const char kind = a.dtype().kind();
  if (kind != 'i' && kind != 'u' && kind != 'f')
    throw py::type_error(what + " must be real numbers, not an array of dtype " + py::str(a.dtype()).cast<std::string>());
  if (a.ndim() != 1)
    throw py::value_error(what + " must be one-dimensional, not of " + std::to_string(a.ndim()) + " dimensions");
  const auto d = a.cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
  std::vector<float> out;
  out.reserve(static_cast<size_t>(d.size()));
  for (py::ssize_t i = 0; i < d.size(); ++i) {
    const double v = d.data()[i];
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
      throw py::value_error(what + ": channel " + std::to_string(i + 1) + " is " + typedText(v) +
                            ", not a finite number of single precision");
    out.push_back(static_cast<float>(v));
  }
  return out;
}

// A number as it would be typed: text as it stands, a number in its shortest form.
std::string typedArgument(py::handle v, const std::string& what) {
  if (py::isinstance<py::str>(v)) return v.cast<std::string>();
  if (py::isinstance<py::bool_>(v) || !(py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v) ||
                                        py::hasattr(v, "__float__")))
    throw py::type_error(what + " must be a number or its text, not " + py::str(py::type::of(v).attr("__name__")).cast<std::string>());
  const double x = py::reinterpret_borrow<py::object>(v).cast<double>();
  if (!std::isfinite(x)) throw py::value_error(what + " is " + typedText(x) + ", not a finite number");
  return typedText(x);
}

SpectrumRecord asSpectrum(py::handle h) {
  if (py::isinstance<SpectrumRecord>(h)) return h.cast<const SpectrumRecord&>();
  return spectrumFromCounts(realArray(h, "counts"), nullptr, "", "");
}

Profile profileOf(py::handle options) {
  if (options.is_none()) return profileWith({});
  if (!py::isinstance<py::dict>(options))
    throw py::type_error("options must be a dict of option number to value (as qfv.read_profile gives)");
  std::vector<std::pair<int, int32_t>> list;
  for (auto item : options.cast<py::dict>()) list.emplace_back(item.first.cast<int>(), item.second.cast<int32_t>());
  return profileWith(list);
}

py::dict optionsOf(const Profile& p) {
  py::dict d;
  for (int n = 1; n <= 20; ++n) d[py::int_(n)] = p.iacs[static_cast<size_t>(n)];
  return d;
}

const char* statusName(batch::FitStatus s) {
  return s == batch::FitStatus::kConverged ? "converged" : s == batch::FitStatus::kNotConverged ? "not converged" : "error";
}

FitInput fitInput(py::handle spectrum, py::handle model, py::handle start, py::handle fixed, py::handle calibration,
                  py::handle bounds, py::handle options, std::vector<std::string>& names, std::vector<std::string>& sites) {
  FitInput in;
  in.spectrum = asSpectrum(spectrum);
  in.profile = profileOf(options);
  if (py::isinstance<TmatrixModel>(model)) {
    const auto& t = model.cast<const TmatrixModel&>();
    in.tmatrix = t.parsed;
    names = t.names;
    sites = t.siteNames;
    if (start.is_none()) throw py::value_error("a T-matrix fit needs start values, one a parameter");
    py::sequence values = py::reinterpret_borrow<py::sequence>(
        py::isinstance<py::str>(start) ? throw py::type_error("start must be a sequence of values") : start);
    for (size_t k = 0; k < py::len(values); ++k)
      in.start.push_back(typedArgument(values[k], "start value " + std::to_string(k + 1)));
    if (in.start.size() != names.size())
      throw py::value_error("the T-matrix has " + std::to_string(names.size()) + " parameters, start gives " +
                            std::to_string(in.start.size()) + " values");
    for (py::handle f : fixed) {
      if (py::isinstance<py::bool_>(f) || !py::isinstance<py::int_>(f)) throw py::type_error("fixed holds parameter numbers");
      const int index = f.cast<int>();
      if (index < 1 || index > static_cast<int>(names.size()))
        throw py::value_error("fixed " + std::to_string(index) + ": the T-matrix has " + std::to_string(names.size()) +
                              " parameters (numbered from 1)");
      in.fix.push_back(index);
    }
    if (in.fix.size() >= names.size()) throw py::value_error("fixed: at least one parameter must stay free to fit");
  } else if (py::isinstance<SiteModelFile>(model)) {
    const auto& m = model.cast<const SiteModelFile&>();
    in.siteModel = m.model;
    names = m.names;
    sites.clear();
    for (const sites::Site& s : m.model->sites) sites.push_back(s.name);
    if (!start.is_none() || py::len(fixed) != 0)
      throw py::value_error("a site model holds its own start values and fixed values");
  } else {
    throw py::type_error("model must be a T-matrix (qfv.read_tmatrix) or a site model (qfv.read_model)");
  }
  if (!calibration.is_none()) in.calibration = calibration.cast<CalibrationSpec>();
  if (!bounds.is_none()) {
    const auto b = bounds.cast<std::pair<int, int>>();
    in.bounds = b;
  }
  return in;
}

py::object resultOf(FitOutput output, const std::vector<std::string>& names, const std::vector<std::string>& sites,
                    py::handle model) {
  FitResultObject r{std::move(output), names, sites, false, {}, {}};
  if (py::isinstance<SiteModelFile>(model)) {
    const auto& m = model.cast<const SiteModelFile&>();
    r.siteModel = true;
    r.modelTitle = m.model->title;
    r.method = m.method;
  }
  return py::cast(std::move(r));
}


std::string reportNow(const FitResultObject& r, py::handle when) {
  int y, mo, d, h, mi, s;
  if (when.is_none()) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    y = t.tm_year + 1900, mo = t.tm_mon + 1, d = t.tm_mday, h = t.tm_hour, mi = t.tm_min, s = t.tm_sec;
  } else {
    y = when.attr("year").cast<int>(), mo = when.attr("month").cast<int>(), d = when.attr("day").cast<int>();
    h = when.attr("hour").cast<int>(), mi = when.attr("minute").cast<int>(), s = when.attr("second").cast<int>();
  }
  if (r.siteModel) {
    ModelReportRequest request;
    request.outcome = &r.output.outcome;
    request.names = r.names;
    request.modelTitle = r.modelTitle;
    request.method = r.method;
    request.spectrumName = r.output.spectrumName;
    request.date = reportDate(y, mo, d);
    request.time = reportTime(h, mi, s);
    return siteModelReport(request);
  }
  const std::string text = reportOf(r.output, reportDate(y, mo, d), reportTime(h, mi, s));
  std::string lf;
  for (char c : text)
    if (c != '\r') lf += c;
  return lf;
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
  m.doc() = "Fits of Mössbauer spectra with the QF/VELKAN engine";

  errorType = py::reinterpret_steal<py::object>(PyErr_NewException("qfv.Error", PyExc_RuntimeError, nullptr));
  readErrorType = py::reinterpret_steal<py::object>(PyErr_NewException("qfv.ReadError", errorType.ptr(), nullptr));
  fitErrorType = py::reinterpret_steal<py::object>(PyErr_NewException("qfv.FitError", errorType.ptr(), nullptr));
  m.attr("Error") = errorType;
  m.attr("ReadError") = readErrorType;
  m.attr("FitError") = fitErrorType;
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ReadFailure& e) {
      PyErr_SetString(readErrorType.ptr(), e.what());
    } catch (const Refusal& e) {
      PyErr_SetString(fitErrorType.ptr(), e.what());
    }
  });

  py::class_<SpectrumRecord>(m, "Spectrum", "A spectrum as the reader leaves it: counts, title, the divided mark.")
      .def(py::pickle(&spectrumState, &spectrumFromState))
      .def(py::init([](py::handle counts, py::handle errors, const std::string& title, const std::string& name) {
             const std::vector<float> c = realArray(counts, "counts");
             if (errors.is_none()) return spectrumFromCounts(c, nullptr, title, name);
             const std::vector<float> e = realArray(errors, "errors");
             return spectrumFromCounts(c, &e, title, name);
           }),
           py::arg("counts"), py::arg("errors") = py::none(), py::arg("title") = "", py::arg("name") = "")
      .def_property_readonly("counts",
                             [](const SpectrumRecord& s) {
                               return doublesOf(std::vector<float>(s.data.counts.begin(),
                                                                   s.data.counts.begin() + s.data.channelCount));
                             },
                             "The counts of every channel (for a divided spectrum its ratios).")
      .def_property_readonly("errors",
                             [](const SpectrumRecord& s) -> py::object {
                               if (!s.divided) return py::none();
                               const auto* e = s.data.counts.data() + s.data.channelCount;
                               return doublesOf(std::vector<float>(e, e + s.data.channelCount));
                             },
                             "The standard error of every channel of a divided spectrum or of a file's error column; None otherwise.")
      .def_property_readonly("title", [](const SpectrumRecord& s) { return cp437ToUtf8(s.data.title.trimmed()); },
                             "The spectrum's title.")
      .def_property_readonly("name", [](const SpectrumRecord& s) { return s.data.fileName.trimmed(); },
                             "The spectrum's file name, which names its report.")
      .def_property_readonly("channels", [](const SpectrumRecord& s) { return s.data.channelCount; },
                             "The number of channels.")
      .def_property_readonly("divided", [](const SpectrumRecord& s) { return s.divided; },
                             "True for a divided spectrum (ratios with their errors).")
      .def_property_readonly("folded", [](const SpectrumRecord& s) { return s.folded; },
                             "True once folded (EDITOR F5).")
      .def_property_readonly("format",
                             [](const SpectrumRecord& s) -> py::object {
                               return s.formatName.empty() ? py::object(py::none()) : py::object(py::str(s.formatName));
                             },
                             "The file format read (asc, unf, counts, xy, ws5, w98, mpa, chn, mcs); None for an array.")
      .def_property_readonly("velocities",
                             [](const SpectrumRecord& s) -> py::object {
                               return s.velocities.empty() ? py::none() : py::object(doublesOf(s.velocities));
                             },
                             "The file's velocity column, mm/s a channel, or None; the scale of a fit given no calibration.")
      .def_property_readonly("fit_bounds",
                             [](const SpectrumRecord& s) { return std::make_pair(s.data.fitFirst, s.data.fitLast); },
                             "The first and last channel the reader marks for the fit (from 1).")
      .def("__len__", [](const SpectrumRecord& s) { return s.data.channelCount; })
      .def("__repr__", [](const SpectrumRecord& s) {
        return "<qfv.Spectrum " + s.data.fileName.trimmed() + ": " + std::to_string(s.data.channelCount) + " channels" +
               (s.divided ? ", divided" : "") + (s.folded ? ", folded" : "") + ">";
      });

  py::class_<CalibrationSpec>(m, "Calibration", "A velocity scale: linear or sinusoidal, perhaps from a foil.")
      .def(py::pickle(&calibrationState, &calibrationFromState))
      .def_property_readonly("kind", [](const CalibrationSpec& c) { return c.linear ? "linear" : "sinusoidal"; },
                             "\"linear\" or \"sinusoidal\".")
      .def_property_readonly("value", [](const CalibrationSpec& c) { return typedNumber(c.value, "the scale"); },
                             "mm/s per channel, or the velocity amplitude of a sinusoidal drive")
      .def_property_readonly("centre", [](const CalibrationSpec& c) { return typedNumber(c.centre, "the centre"); },
                             "The zero-velocity channel (from 1; may lie between channels).")
      .def_property_readonly("foil",
                             [](const CalibrationSpec& c) -> py::object {
                               if (!c.foil) return py::none();
                               const FoilCalibration& f = *c.foil;
                               py::list lines;
                               for (int k = 0; k < f.lineCount; ++k) {
                                 const FoilLine& l = f.lines[static_cast<size_t>(k)];
                                 lines.append(py::dict(py::arg("channel") = l.channel,
                                                       py::arg("channel_error") = l.channelError,
                                                       py::arg("depth") = l.depth, py::arg("width") = l.widthMmPerS,
                                                       py::arg("width_error") = l.widthMmPerSError,
                                                       py::arg("residual") = l.residualMmPerS));
                               }
                               return py::dict(py::arg("scale") = f.scale, py::arg("scale_error") = f.scaleError,
                                               py::arg("centre") = f.centre, py::arg("centre_error") = f.centreError,
                                               py::arg("drive_chi_square") = f.lineChiSquare,
                                               py::arg("errors_scaled") = f.errorsScaled,
                                               py::arg("reversed") = f.direction == DriveDirection::kReversed,
                                               py::arg("warnings") = f.warnings, py::arg("lines") = lines);
                             },
                             "For a scale from a foil: scale and centre with their errors, the drive's chi-square (4 degrees of freedom), whether its errors were scaled by it, whether the drive is reversed, the warnings, and each line's channel, depth (counts), width (mm/s) and residual (mm/s); None otherwise.")
      .def(
          "velocities",
          [](const CalibrationSpec& c, py::handle spectrum, py::handle options) {
            return arrayOf(velocities(c, asSpectrum(spectrum), profileOf(options)));
          },
          py::arg("spectrum"), py::arg("options") = py::none(), "The velocity of each channel, mm/s.")
      .def("__repr__", [](const CalibrationSpec& c) {
        return std::string("<qfv.Calibration ") + (c.linear ? "linear:" : "sinusoidal:") + c.value + "," + c.centre +
               (c.foil ? " from a foil" : "") + ">";
      });

  py::class_<TmatrixModel>(m, "Tmatrix", "A T-matrix model as read, with its parameter names.")
      .def(py::pickle(&tmatrixState, &tmatrixFromState))
      .def_readonly("names", &TmatrixModel::names,
                             "The parameters' names, in the order of start values and of values.")
      .def_readonly("sites", &TmatrixModel::siteNames,
                             "The names of the sites, in the order of the result's sites.")
      .def_readonly("title", &TmatrixModel::title,
                             "The T-matrix's title.")
      .def("__repr__", [](const TmatrixModel& t) {
        return "<qfv.Tmatrix " + t.parsed->fileName + ": " + std::to_string(t.names.size()) + " parameters>";
      });

  py::class_<SiteModelFile>(m, "SiteModel", "A model described by sites, as its model file gives it.")
      .def(py::pickle(&siteModelState, &siteModelFromState))
      .def_readonly("names", &SiteModelFile::names,
                             "Every reported quantity in the order of values: the model's values, then each distribution's mean, sigma and area, then the histograms' bins.")
      .def_readonly("method", &SiteModelFile::method,
                             "The optimiser that fits the model.")
      .def_property_readonly("title", [](const SiteModelFile& s) { return s.model->title; },
                             "The model's title.")
      .def("__repr__", [](const SiteModelFile& s) {
        return "<qfv.SiteModel " + s.model->title + ": " + std::to_string(s.model->sites.size()) + " sites>";
      });

  py::class_<FitResultObject>(m, "FitResult", "What a fit gives: values, errors, statistics, curves and site areas.")
      .def(py::pickle(&resultState, &resultFromState))
      .def_readonly("names", &FitResultObject::names,
                             "The names of values, in order.")
      .def_property_readonly("status", [](const FitResultObject& r) { return statusName(r.output.outcome.status); },
                             "\"converged\", \"not converged\" or \"error\" (only in a series: the fit could not start).")
      .def_property_readonly("converged",
                             [](const FitResultObject& r) { return r.output.outcome.status == batch::FitStatus::kConverged; },
                             "True when the fit converged.")
      .def_property_readonly("why", [](const FitResultObject& r) { return r.output.outcome.message; },
                             "Why the fit did not converge or could not start; empty otherwise.")
      .def_property_readonly("warning", [](const FitResultObject& r) { return r.output.outcome.warning; },
                             "A dialog's warning that did not stop the fit (a centre outside the spectrum); empty otherwise.")
      .def_property_readonly("iterations", [](const FitResultObject& r) { return r.output.outcome.iterations; },
                             "The number of iterations.")
      .def_property_readonly("chi_square", [](const FitResultObject& r) { return r.output.outcome.chiSquare; },
                             "The chi-square over the fitted channels.")
      .def_property_readonly("reduced_chi_square",
                             [](const FitResultObject& r) { return double{r.output.outcome.reducedChiSquare}; },
                             "The chi-square a degree of freedom.")
      .def_property_readonly("misfit", [](const FitResultObject& r) { return r.output.outcome.misfit; },
                             "The misfit (the share of the chi-square above its expectation), with misfit_error.")
      .def_property_readonly("misfit_error", [](const FitResultObject& r) { return r.output.outcome.misfitError; },
                             "The misfit's standard error.")
      .def_property_readonly("aic", [](const FitResultObject& r) { return r.output.outcome.statistics.aic; },
                             "chi-square + 2k, k the fitted values (chi-square as -2 ln L)")
      .def_property_readonly("aicc", [](const FitResultObject& r) { return r.output.outcome.statistics.aicc; },
                             "the AIC + 2k(k + 1)/(n - k - 1), n the weighted channels")
      .def_property_readonly("bic", [](const FitResultObject& r) { return r.output.outcome.statistics.bic; },
                             "chi-square + k ln n")
      .def_property_readonly("chi_square_probability",
                             [](const FitResultObject& r) { return r.output.outcome.statistics.chiSquareProbability; },
                             "the probability of a chi-square at least this large for the degrees of freedom")
      .def_property_readonly("runs_probability",
                             [](const FitResultObject& r) {
                               return r.output.outcome.details.method.empty() ? std::nan("")
                                                                              : r.output.outcome.statistics.runsProbability;
                             },
                             "a site model's runs test of its residuals' signs (two-sided p); NaN for a T-matrix fit")
      .def_property_readonly("bootstrap",
                             [](const FitResultObject& r) -> py::object {
                               const batch::SpectrumOutcome& o = r.output.outcome;
                               if (o.bootstrapMethod.empty()) return py::none();
                               py::list values;
                               for (const sites::Spread& x : o.bootstrap)
                                 values.append(py::dict(py::arg("name") = x.name, py::arg("scatter") = x.scatter,
                                                        py::arg("p16") = x.low, py::arg("p84") = x.high));
                               return py::dict(py::arg("method") = o.bootstrapMethod, py::arg("copies") = o.bootstrapCopies,
                                               py::arg("failed") = o.bootstrapFailed, py::arg("values") = values);
                             },
                             "A site model's bootstrap (fit(errors=\"bootstrap:N\")): method, copies refitted, failed "
                             "copies, and per value its scatter and 16 and 84 % points in the value's unit; None "
                             "without one.")
      .def_property_readonly("likelihood_profile",
                             [](const FitResultObject& r) -> py::object {
                               const sites::ProfileOutcome* p = r.output.outcome.likelihoodProfile.get();
                               if (!p) return py::none();
                               py::array_t<double> points({static_cast<py::ssize_t>(p->points.size()), py::ssize_t{2}});
                               auto w = points.mutable_unchecked<2>();
                               for (size_t k = 0; k < p->points.size(); ++k) {
                                 w(static_cast<py::ssize_t>(k), 0) = p->points[k].value;
                                 w(static_cast<py::ssize_t>(k), 1) = p->points[k].chiSquare;
                               }
                               return py::dict(py::arg("name") = p->name, py::arg("best") = p->best, py::arg("low") = p->low,
                                               py::arg("high") = p->high, py::arg("low_at_bound") = p->lowAtBound,
                                               py::arg("high_at_bound") = p->highAtBound,
                                               py::arg("threshold") = p->threshold, py::arg("points") = points,
                                               py::arg("message") = p->message);
                             },
                             "A site model's likelihood profile (fit(likelihood_profile=NAME)): the value's best, low and "
                             "high ends of its 68 % interval, whether an end is a bound, the chi-square rise that ends "
                             "it, and the points [value, chi-square]; None without one.")
      .def_property_readonly("fit_warnings", [](const FitResultObject& r) { return r.output.outcome.fitWarnings; },
                             "a site model's warnings: values on a bound or undetermined, an improbable chi-square, "
                             "a negative area")
      .def_property_readonly("at_bound",
                             [](const FitResultObject& r) {
                               const auto& o = r.output.outcome;
                               py::array_t<bool> a(static_cast<py::ssize_t>(o.values.size()));
                               for (size_t k = 0; k < o.values.size(); ++k) a.mutable_data()[k] = k < o.atBound.size() && o.atBound[k];
                               return a;
                             },
                             "a site model's values that ended on their min or max")
      .def_property_readonly("values", [](const FitResultObject& r) { return doublesOf(r.output.outcome.values); },
                             "The fitted values in the model's units (counts, mm/s, tesla), in the order of names.")
      .def_property_readonly("errors", [](const FitResultObject& r) { return doublesOf(r.output.outcome.errors); },
                             "NaN for a fixed parameter and for a free one whose error the fit cannot give")
      .def_property_readonly("fixed",
                             [](const FitResultObject& r) {
                               const auto& f = r.output.outcome.fixed;
                               py::array_t<bool> a(static_cast<py::ssize_t>(f.size()));
                               for (size_t k = 0; k < f.size(); ++k) a.mutable_data()[k] = f[k];
                               return a;
                             },
                             "True for each value held fixed.")
      .def_property_readonly("free",
                             [](const FitResultObject& r) {
                               std::vector<int64_t> f;
                               for (int k : r.output.outcome.details.freeFull) f.push_back(k - 1);
                               return arrayOf(f);
                             },
                             "positions in values of the free parameters, in the order of the covariance")
      .def_property_readonly("covariance",
                             [](const FitResultObject& r) {
                               const auto& d = r.output.outcome.details;
                               const auto n = static_cast<py::ssize_t>(d.freeFull.size());
                               py::array_t<double> a({n, n});
                               std::copy(d.covariance.begin(), d.covariance.end(), a.mutable_data());
                               return a;
                             },
                             "The covariance of the free values (those at free, in that order), in their units squared.")
      .def_property_readonly("degrees_of_freedom",
                             [](const FitResultObject& r) { return r.output.outcome.details.degreesOfFreedom; },
                             "The fitted channels less the free values.")
      .def_property_readonly("fit_bounds",
                             [](const FitResultObject& r) -> py::object {
                               const auto b = fitBoundsOfResult(r);
                               if (!b) return py::none();
                               return py::make_tuple(b->first, b->second);
                             },
                             "The first and last channel fitted (from 1).")
      .def_property_readonly("sites",
                             [](const FitResultObject& r) {
                               py::list sites;
                               for (const SiteArea& s : r.output.outcome.details.sites)
                                 sites.append(py::dict(py::arg("name") = s.name,
                                                       py::arg("area") = s.area, py::arg("area_error") = s.areaError,
                                                       py::arg("fraction") = s.fraction,
                                                       py::arg("fraction_error") = s.fractionError,
                                                       py::arg("label") = s.label.empty() ? s.name : s.label));
                               return sites;
                             },
                             "Each site's name, area (area_unit) and fraction of all sites' area, with their standard errors.")
      .def_property_readonly("area_unit", [](const FitResultObject& r) { return r.output.outcome.details.areaUnit; },
                             "The unit of the site areas: counts*mm/s when calibrated, counts*channels otherwise.")
      .def_property_readonly("curve",
                             [](const FitResultObject& r) -> py::object {
                               const auto c = curvesOfResult(r);
                               if (!c) return py::none();
                               return doublesOf(c->model);
                             },
                             "The fitted model at every channel, counts (None when no curves were kept).")
      .def_property_readonly("background",
                             [](const FitResultObject& r) -> py::object {
                               const auto c = curvesOfResult(r);
                               if (!c) return py::none();
                               return doublesOf(c->background);
                             },
                             "The model's background (base line) at every channel, counts.")
      .def_property_readonly("site_curves",
                             [](const FitResultObject& r) -> py::object {
                               const auto c = curvesOfResult(r);
                               if (!c) return py::none();
                               py::dict d;
                               for (size_t k = 0; k < c->sites.size() && k < r.siteNames.size(); ++k)
                                 d[py::str(r.siteNames[k])] = doublesOf(c->sites[k]);
                               return d;
                             },
                             "Each site's name and its lines on the background at every channel, counts.")
      .def_property_readonly("counts",
                             [](const FitResultObject& r) -> py::object {
                               if (r.output.counts.empty()) return py::none();
                               return doublesOf(r.output.counts);
                             },
                             "The spectrum as fitted (after its fold) at every channel, counts.")
      .def_property_readonly("sigma",
                             [](const FitResultObject& r) -> py::object {
                               if (r.output.sigma.empty()) return py::none();
                               return doublesOf(r.output.sigma);
                             },
                             "The standard error of each channel's counts as the fit weighs it (0: not weighed).")
      .def_property_readonly("spectrum_name", [](const FitResultObject& r) { return r.output.spectrumName; },
                             "The file name of the spectrum fitted.")
      .def_property_readonly("distributions",
                             [](const FitResultObject& r) {
                               py::list list;
                               for (const batch::DistributionDetails& d : r.output.outcome.details.distributions)
                                 list.append(py::dict(
                                     py::arg("site") = d.site, py::arg("variable") = d.variable,
                                     py::arg("mean") = d.mean, py::arg("mean_error") = d.meanError,
                                     py::arg("sigma") = d.sigma, py::arg("sigma_error") = d.sigmaError,
                                     py::arg("area") = d.area, py::arg("area_error") = d.areaError,
                                     py::arg("centres") = arrayOf(d.centres),
                                     py::arg("probabilities") = arrayOf(d.probabilities),
                                     py::arg("errors") = arrayOf(d.errors)));
                               return list;
                             },
                             "Each distribution of a site model: site, variable (\"field\" in tesla or \"splitting\" "
                             "in mm/s), mean, sigma and area with their errors, and a histogram's bin centres, "
                             "probabilities and their errors (empty for a Gaussian).")
      .def_property_readonly("velocity",
                             [](const FitResultObject& r) -> py::object {
                               const auto v = velocityOfResult(r);
                               if (!v) return py::none();
                               return arrayOf(*v);
                             },
                             "The velocity of every channel, mm/s (None when the fit was not calibrated).")
      .def("report", &reportNow, py::arg("when") = py::none(),
           "The FIT F6 report, dated now or by a datetime; lines end in a newline.")
      .def("__repr__", [](const FitResultObject& r) {
        return std::string("<qfv.FitResult ") + statusName(r.output.outcome.status) + ", " +
               std::to_string(r.output.outcome.iterations) + " iterations, chi2 " +
               typedText(static_cast<float>(r.output.outcome.chiSquare)) + ">";
      });

  m.def(
      "read_spectrum",
      [](const std::string& path, const std::string& format) {
        SpectrumRecord r = python::readSpectrumFile(path, format);
        // What the reader took otherwise than meant, as qfv fit's warnings say it.
        for (const std::string& note : r.notes)
          if (PyErr_WarnEx(PyExc_UserWarning, (path + ": " + note).c_str(), 1) != 0) throw py::error_already_set();
        return r;
      },
      py::arg("path"), py::arg("format") = "",
        "A spectrum file of any format the content shows, or of the format named (asc, unf, counts, xy, ws5, w98, "
        "mpa, chn, mcs); a velocity column is the scale of a fit given no calibration.");
  m.def("read_tmatrix", &readTmatrixFile, py::arg("path"),
        "A T-matrix file: the model of a fit by lines, its parameters named in order (Tmatrix.names).");
  m.def("read_model", &readSiteModelFile, py::arg("path"), "A site-model file (TOML).");
  m.def(
      "model_curve",
      [](const SiteModelFile& model, py::array_t<double, py::array::c_style | py::array::forcecast> velocity) {
        const std::vector<double> v(velocity.data(), velocity.data() + velocity.size());
        const std::vector<double> bins(model.model->histogramBins(), 0.0);
        return arrayOf(sites::siteModelCurve(*model.model, bins, v));
      },
      py::arg("model"), py::arg("velocity"),
      "The counts of a site model at its start values at each velocity (mm/s); a histogram's bins empty.");
  m.def("read_profile", [](const std::string& path) { return optionsOf(readProfileFile(path)); }, py::arg("path"),
        "The options of a profile file, as a dict for the options of fit.");
  m.def("default_options", [] { return optionsOf(profileWith({})); },
        "The options of the default profile, as a dict of option number (1 to 20) to value.");

  m.def(
      "fold",
      [](py::handle spectrum, py::handle point) {
        const SpectrumRecord s = asSpectrum(spectrum);
        std::optional<std::string> typed;
        if (!point.is_none()) typed = typedArgument(point, "the folding point");
        FoldResult f = fold(s, typed);
        return py::make_tuple(py::cast(std::move(f.spectrum)), double{f.point});
      },
      py::arg("spectrum"), py::arg("point") = py::none(),
      "EDITOR F5: the folded spectrum and the point; None searches for it.");
  m.def(
      "calibrate_linear",
      [](py::handle factor, py::handle centre) {
        CalibrationSpec c;
        c.value = typedArgument(factor, "the factor");
        c.centre = typedArgument(centre, "the centre");
        typedNumber(c.value, "cannot calibrate");
        typedNumber(c.centre, "cannot calibrate");
        return c;
      },
      py::arg("factor"), py::arg("centre"),
      "A linear scale: mm/s per channel (negative for a reversed drive) and the zero-velocity channel.");
  m.def(
      "calibrate_sinusoidal",
      [](py::handle amplitude, py::handle centre) {
        CalibrationSpec c;
        c.linear = false;
        c.value = typedArgument(amplitude, "the amplitude");
        c.centre = typedArgument(centre, "the centre");
        typedNumber(c.value, "cannot calibrate");
        typedNumber(c.centre, "cannot calibrate");
        // A reversed drive is a negative linear factor; an amplitude is a size.
        if (std::strtod(c.value.c_str(), nullptr) < 0.0) throw py::value_error("the amplitude must not be negative");
        return c;
      },
      py::arg("amplitude"), py::arg("centre"),
      "A sinusoidal scale: the velocity amplitude (mm/s) and the zero-velocity channel.");
  m.def(
      "calibrate_foil",
      [](py::handle spectrum, const std::string& drive, std::optional<double> sourceShift, double maxResidual) {
        if (drive != "linear" && drive != "sinusoidal") throw py::value_error("drive is \"linear\" or \"sinusoidal\"");
        if (sourceShift && !std::isfinite(*sourceShift)) throw py::value_error("source_shift is a number of mm/s");
        if (!(maxResidual > 0)) throw py::value_error("max_residual is a tolerance in mm/s above 0");
        CalibrationSpec c;
        c.linear = drive == "linear";
        c.foil = calibrateFoilSpectrum(asSpectrum(spectrum), c.linear, sourceShift ? &*sourceShift : nullptr, maxResidual);
        // As qfv fit takes a saved calibration: the numbers as typed in single precision, the
        // direction in the sign.
        c.value = batch::typedValue(static_cast<float>(directionSign(c.foil->direction) * c.foil->scale));
        c.centre = batch::typedValue(static_cast<float>(c.foil->centre));
        return c;
      },
      py::arg("spectrum"), py::arg("drive") = "linear", py::arg("source_shift") = py::none(),
      py::arg("max_residual") = kDefaultMaxResidualMmPerS,
      "The scale from an alpha-iron foil spectrum (fold one of more than 512 channels first); source_shift, "
      "alpha-iron's isomer shift against the source in mm/s, tells the drive's direction.");

  m.def(
      "fit",
      [](py::handle spectrum, py::handle model, py::handle start, py::handle fixed, py::handle calibration,
         py::handle bounds, py::handle options, bool curves, const std::string& errors,
         std::optional<std::string> likelihoodProfile) {
        std::vector<std::string> names, sites;
        FitInput in = fitInput(spectrum, model, start, fixed, calibration, bounds, options, names, sites);
        in.keepCurves = curves;
        setErrorMethod(in, errors, likelihoodProfile);
        FitOutput out =
            whileHandlingSignals<FitOutput>([&in](const StopFlag& stop) { return fitOne(in, &stop); });
        if (out.outcome.status == batch::FitStatus::kError) throw Refusal(out.outcome.message);
        return resultOf(std::move(out), names, sites, model);
      },
      py::arg("spectrum"), py::arg("model"), py::arg("start") = py::none(), py::arg("fixed") = py::tuple(),
      py::arg("calibration") = py::none(), py::arg("bounds") = py::none(), py::arg("options") = py::none(),
      py::arg("curves") = true, py::arg("errors") = "covariance", py::arg("likelihood_profile") = py::none(),
      "Fits the model to the spectrum as qfv fit does and returns a FitResult.\n\n"
      "spectrum: a Spectrum, or an array of counts (one a channel).\n"
      "model: a Tmatrix (read_tmatrix) or a SiteModel (read_model).\n"
      "start: a T-matrix's start values, one a parameter in the order of model.names (numbers, or text as "
      "typed: \"2.0E6\"); None for a site model, which holds its own.\n"
      "fixed: the numbers (from 1) of the T-matrix parameters held at their start values.\n"
      "calibration: a Calibration (calibrate_linear, calibrate_sinusoidal, calibrate_foil) giving the velocity "
      "scale in mm/s; None: the file's velocity column if it has one, channels otherwise.\n"
      "bounds: the first and last channel fitted (from 1); None: the reader's.\n"
      "options: a dict of option number to value (read_profile, default_options); None: the default profile.\n"
      "curves: the result keeps the model, background and site curves at every channel and the counts they fit.\n"
      "errors: a site model's errors beyond the covariance, as qfv fit --errors: \"bootstrap:N\" (N noise copies of "
      "the fitted model refitted) or \"residual-bootstrap:N\" (the fit's residuals drawn again); the result's "
      "bootstrap holds them.\n"
      "likelihood_profile: a site model's free value (site.value) whose chi-square profile gives its 68 % interval "
      "(the result's likelihood_profile), for values near a bound.\n"
      "Raises FitError when the fit cannot start (a refused fold, calibration or bounds).");
  m.def(
      "fit_series",
      [](py::iterable spectra, py::handle model, py::handle start, py::handle fixed, py::handle calibration,
         py::handle bounds, py::handle options, bool chain, int jobs, bool curves) {
        std::vector<std::string> names, sites;
        std::vector<FitInput> inputs;
        for (py::handle s : spectra) {
          inputs.push_back(fitInput(s, model, start, fixed, calibration, bounds, options, names, sites));
          inputs.back().keepCurves = curves;
        }
        if (jobs < 0) throw py::value_error("jobs is 0 (one a core) or more");
        if (jobs == 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        std::vector<FitOutput> outputs = whileHandlingSignals<std::vector<FitOutput>>(
            [&](const StopFlag& stop) { return fitMany(std::move(inputs), chain, jobs, &stop); });
        py::list results;
        for (FitOutput& o : outputs) results.append(resultOf(std::move(o), names, sites, model));
        return results;
      },
      py::arg("spectra"), py::arg("model"), py::arg("start") = py::none(), py::arg("fixed") = py::tuple(),
      py::arg("calibration") = py::none(), py::arg("bounds") = py::none(), py::arg("options") = py::none(),
      py::arg("chain") = false, py::arg("jobs") = 0, py::arg("curves") = false,
      "Fits many spectra in worker threads, each with a session of its own, and returns their FitResults in "
      "order; a fit that cannot start has status \"error\" and says why (fit raises).\n\n"
      "spectra: Spectrum objects or arrays of counts; model, start, fixed, calibration, bounds and options as for "
      "fit (start=None for a site model).\n"
      "chain: fit one after another, each from the values of the last converged fit (qfv fit --chain).\n"
      "jobs: worker threads; 0: one a core.\n"
      "curves: the results keep their curves (off: a long series would otherwise hold them all).");

  bindJointResult(m);
  m.def(
      "fit_joint",
      [](py::sequence spectra, py::handle model, py::handle metadata, py::handle pattern, py::handle calibration,
         py::handle bounds, py::handle options, int jobs) {
        if (!py::isinstance<SiteModelFile>(model)) throw py::type_error("model must be a site model (qfv.read_model)");
        if (py::len(spectra) == 0) throw py::value_error("spectra is empty");
        if (jobs < 0) throw py::value_error("jobs is 0 (one a core) or more");
        if (jobs == 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        std::vector<std::string> names, sites;
        std::vector<FitInput> inputs;
        for (py::handle sp : spectra)
          inputs.push_back(fitInput(sp, model, py::none(), py::tuple(), calibration, bounds, options, names, sites));
        metadata::Sources sources;
        std::vector<metadata::Values> given(inputs.size());
        if (py::isinstance<py::str>(metadata) || py::hasattr(metadata, "__fspath__")) {
          const std::string path = py::str(py::module_::import("os").attr("fspath")(metadata)).cast<std::string>();
          metadata::TableRead t = metadata::readMetadataFile(path);
          if (!t.ok) throw ReadFailure(t.message);
          sources.table = std::make_shared<const metadata::MetadataTable>(std::move(t.table));
        } else if (!metadata.is_none()) {
          py::sequence rows = metadata.cast<py::sequence>();
          if (py::len(rows) != inputs.size())
            throw py::value_error("metadata has " + std::to_string(py::len(rows)) + " entries for " +
                                  std::to_string(inputs.size()) + " spectra");
          for (size_t k = 0; k < inputs.size(); ++k)
            for (auto item : rows[k].cast<py::dict>()) {
              py::handle v = item.second;
              const bool number = !py::isinstance<py::bool_>(v) && (py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v));
              given[k].emplace_back(py::str(item.first).cast<std::string>(),
                                    number ? typedText(v.cast<double>()) : py::str(v).cast<std::string>());
            }
        }
        if (!pattern.is_none()) {
          std::string error;
          sources.pattern = metadata::NamePattern::compile(pattern.cast<std::string>(), error);
          if (!sources.pattern) throw py::value_error(error);
        }
        for (size_t k = 0; k < inputs.size() && !sources.empty(); ++k) {
          metadata::Values found;
          const std::string name(inputs[k].spectrum.data.fileName.trimmed());
          const std::string problem =
              metadata::spectrumValues(sources, name, cp437ToUtf8(inputs[k].spectrum.data.title.trimmed()), found);
          // Named as the results name it.
          if (!problem.empty()) throw Refusal(spectrumNames(inputs)[k] + problem.substr(name.size()));
          for (const auto& entry : found)
            if (std::none_of(given[k].begin(), given[k].end(), [&](const auto& e) { return e.first == entry.first; }))
              given[k].push_back(entry);
        }
        const auto& file = model.cast<const SiteModelFile&>();
        // The fit runs in a thread of its own while this one answers Ctrl-C within 20 ms.
        JointFitOutput out;
        std::exception_ptr failure;
        std::atomic<bool> stop{false}, done{false};
        bool interrupted = false;
        {
          py::gil_scoped_release free;
          std::thread worker([&] {
            try {
              out = fitJointInputs(inputs, *file.joint, std::move(given), jobs, &stop);
            } catch (...) {
              failure = std::current_exception();
            }
            done = true;
          });
          while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            py::gil_scoped_acquire hold;
            if (!interrupted && PyErr_CheckSignals() != 0) interrupted = true, stop = true;
          }
          worker.join();
        }
        if (interrupted) throw py::error_already_set();
        if (failure) std::rethrow_exception(failure);
        return jointResultOf(std::move(out));
      },
      py::arg("spectra"), py::arg("model"), py::arg("metadata") = py::none(), py::arg("metadata_from_name") = py::none(),
      py::arg("calibration") = py::none(), py::arg("bounds") = py::none(), py::arg("options") = py::none(),
      py::arg("jobs") = 1,
      "Fits the spectra as one problem: the model's [joint] table says which values the series shares and which follow "
      "a law of a metadata variable. metadata: a CSV file with a column file, or one dict a spectrum; "
      "metadata_from_name: a pattern with named groups over each spectrum's name, else its title.");
}
