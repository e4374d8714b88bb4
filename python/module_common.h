#pragma once
// What the module's bindings share: the conversions of arguments and outcomes, the module's
// error types, and the wait that answers Ctrl-C while the engine works.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "python/engine.h"

namespace qfv::python {

// The three kinds of failure a caller may want to tell apart; all are qfv.Error.
void bindErrors(pybind11::module_& m);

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
      pybind11::gil_scoped_release free;
      state = pending.wait_for(std::chrono::milliseconds(20));
    }
    if (state == std::future_status::ready) return pending.get();
    if (PyErr_CheckSignals() != 0) {
      stop = true;
      {
        pybind11::gil_scoped_release free;
        pending.wait();
      }
      throw pybind11::error_already_set();
    }
  }
}

template <typename T>
pybind11::array_t<T> arrayOf(const std::vector<T>& v) {
  pybind11::array_t<T> a(static_cast<pybind11::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}
pybind11::array_t<double> doublesOf(const std::vector<float>& v);
pybind11::array_t<double> doublesOf(const std::vector<double>& v);
pybind11::array_t<bool> boolsOf(const std::vector<bool>& v);

// A one-dimensional array of real numbers, each finite and within single precision.
std::vector<float> realArray(pybind11::handle values, const std::string& what);
// A number as it would be typed: text as it stands, a number in its shortest form.
std::string typedArgument(pybind11::handle v, const std::string& what);
// A Spectrum, or an array of counts made one.
SpectrumRecord asSpectrum(pybind11::handle h);
// A dict of option number to value over the default profile; None: the default profile.
Profile profileOf(pybind11::handle options);
pybind11::dict optionsOf(const Profile& p);
// jobs as the module takes it: 0 one a core; negative refused.
int jobsOf(int jobs);

const char* statusName(batch::FitStatus s);

}  // namespace qfv::python
