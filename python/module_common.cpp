#include "python/module_common.h"

#include <cmath>
#include <limits>
#include <thread>

#include "io/terminal_text.h"

namespace py = pybind11;

namespace qfv::python {

namespace {
py::object errorType, readErrorType, fitErrorType;
}  // namespace

void bindErrors(py::module_& m) {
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
      // Messages quote files and names: printed in a terminal, none of it may drive it, and
      // bytes that are not UTF-8 must not turn the error into a decoding one.
      PyErr_SetString(readErrorType.ptr(), io::visibleText(e.what()).c_str());
    } catch (const Refusal& e) {
      PyErr_SetString(fitErrorType.ptr(), io::visibleText(e.what()).c_str());
    }
  });
}

py::array_t<double> doublesOf(const std::vector<float>& v) {
  return arrayOf(std::vector<double>(v.begin(), v.end()));
}
py::array_t<double> doublesOf(const std::vector<double>& v) { return arrayOf(v); }

py::array_t<bool> boolsOf(const std::vector<bool>& v) {
  py::array_t<bool> a(static_cast<py::ssize_t>(v.size()));
  for (size_t k = 0; k < v.size(); ++k) a.mutable_data()[k] = v[k];
  return a;
}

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

int jobsOf(int jobs) {
  if (jobs < 0) throw py::value_error("jobs is 0 (one a core) or more");
  return jobs == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) : jobs;
}

const char* statusName(batch::FitStatus s) {
  return s == batch::FitStatus::kConverged ? "converged" : s == batch::FitStatus::kNotConverged ? "not converged" : "error";
}

}  // namespace qfv::python
