// The module's spectra and velocity scales: reading, folding, calibrating.
#include <pybind11/stl.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "job/number_text.h"
#include "io/terminal_text.h"
#include "platform/cp437.h"
#include "python/bindings.h"
#include "python/module_common.h"
#include "python/pickling.h"
#include "spectrum/calibration.h"

namespace py = pybind11;

namespace qfv::python {

// Registers two Python classes and the module functions that make or use them. A Spectrum comes
// from its constructor, from read_spectrum or from fold, and is then handed to calibrate_foil or
// to a Calibration's velocities method. A Calibration comes from one of the three calibrate
// functions, which all fill the same CalibrationSpec: a linear flag, the scale and centre as text,
// and for a foil the fit's details. Both classes expose read-only properties, so a changed
// spectrum or scale is a new object. Arguments are checked or converted here, while the reading,
// folding and fitting happen in the functions called.
void bindSpectra(py::module_& m) {
  // Pickling goes through spectrumState and spectrumFromState, so a field added to SpectrumRecord
  // survives it only if both carry the field. The title is held in code page 437 and converted on
  // each read; the file name is passed on as it stands, and pybind11 decodes a std::string as
  // UTF-8.
  py::class_<SpectrumRecord>(m, "Spectrum", "A spectrum as the reader leaves it: counts, title, the divided mark.")
      .def(py::pickle(&spectrumState, &spectrumFromState))
      .def(py::init([](py::handle counts, py::handle errors, const std::string& title, const std::string& name) {
             const std::vector<float> c = realArray(counts, "counts");
             // A null pointer tells spectrumFromCounts that there are no errors, which keeps that
             // case apart from an array of zeros.
             if (errors.is_none()) return spectrumFromCounts(c, nullptr, title, name);
             const std::vector<float> e = realArray(errors, "errors");
             return spectrumFromCounts(c, &e, title, name);
           }),
           py::arg("counts"), py::arg("errors") = py::none(), py::arg("title") = "", py::arg("name") = "")
      .def_property_readonly("counts",
                             [](const SpectrumRecord& s) {
                               // Only the first channelCount entries of the buffer are counts;
                               // those after them hold the errors when the spectrum is divided.
                               // The slice is copied to a temporary vector, so the result cannot
                               // alias the record.
                               return doublesOf(std::vector<float>(s.data.counts.begin(),
                                                                   s.data.counts.begin() + s.data.channelCount));
                             },
                             "The counts of every channel (for a divided spectrum its ratios).")
      .def_property_readonly("errors",
                             [](const SpectrumRecord& s) -> py::object {
                               // The divided flag alone decides whether the second part of the
                               // buffer is read as errors, so it must be set for any record that
                               // stores them.
                               if (!s.divided) return py::none();
                               // The errors follow the counts directly in the same buffer. With
                               // 256 channels the ratios are at indexes 0 to 255 and the errors at
                               // 256 to 511, so channel 1 has its ratio at 0 and its error at 256.
                               // The buffer must therefore hold twice channelCount entries.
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
        // The file name is free text, so the finished string goes through visibleText before
        // Python shows it.
        return io::visibleText("<qfv.Spectrum " + s.data.fileName.trimmed() + ": " + std::to_string(s.data.channelCount) +
                               " channels" + (s.divided ? ", divided" : "") + (s.folded ? ", folded" : "") + ">");
      });

  // The scale and centre are kept as text and parsed by typedNumber each time a property is read.
  // The foil part is optional and is set only by calibrate_foil among the functions below.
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
                               // Only the first lineCount entries of the lines array are reported.
                               for (int k = 0; k < f.lineCount; ++k) {
                                 const FoilLine& l = f.lines[static_cast<size_t>(k)];
                                 lines.append(py::dict(py::arg("channel") = l.channel,
                                                       py::arg("channel_error") = l.channelError,
                                                       py::arg("depth") = l.depth, py::arg("width") = l.widthMmPerS,
                                                       py::arg("width_error") = l.widthMmPerSError,
                                                       py::arg("residual") = l.residualMmPerS));
                               }
                               // The scale is given here without a sign, the direction being the
                               // separate reversed entry. The value property instead carries the
                               // sign and is rounded to single precision, so the two need not be
                               // equal.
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
        // Prints the stored texts, not parsed numbers: a linear scale with the texts 0.05 and
        // 128.5 shows as linear:0.05,128.5.
        return std::string("<qfv.Calibration ") + (c.linear ? "linear:" : "sinusoidal:") + c.value + "," + c.centre +
               (c.foil ? " from a foil" : "") + ">";
      });

  m.def(
      "read_spectrum",
      [](const std::string& path, const std::string& format) {
        SpectrumRecord r = python::readSpectrumFile(path, format);
        // What the reader took otherwise than meant, as qfv fit's warnings say it.
        for (const std::string& note : r.notes)
          if (PyErr_WarnEx(PyExc_UserWarning, (path + ": " + note).c_str(), 1) != 0) throw py::error_already_set();
        // Reached only if no note became an exception. When Python's filters turn warnings into
        // errors, PyErr_WarnEx returns nonzero at the first note, the pending exception is thrown
        // and the record is not returned.
        return r;
      },
      py::arg("path"), py::arg("format") = "",
        "A spectrum file of any format the content shows, or of the format named (asc, unf, counts, xy, ws5, w98, "
        "mpa, chn, mcs); a velocity column is the scale of a fit given no calibration.");
  m.def(
      "fold",
      [](py::handle spectrum, py::handle point) {
        const SpectrumRecord s = asSpectrum(spectrum);
        std::optional<std::string> typed;
        // An empty optional means that the point is to be searched for, so None has to stay
        // distinct from every typed value, zero included.
        if (!point.is_none()) typed = typedArgument(point, "the folding point");
        FoldResult f = fold(s, typed);
        // The folded record is moved into its Python object, as f is not needed afterwards. The
        // braces around the point allow widening to double but would not compile for a narrowing
        // conversion.
        return py::make_tuple(py::cast(std::move(f.spectrum)), double{f.point});
      },
      py::arg("spectrum"), py::arg("point") = py::none(),
      "EDITOR F5: the folded spectrum and the point; None searches for it.");
  m.def(
      "calibrate_linear",
      [](py::handle factor, py::handle centre) {
        // The linear flag is left alone, so this function relies on a new CalibrationSpec being
        // linear; the foil stays unset.
        CalibrationSpec c;
        c.value = typedArgument(factor, "the factor");
        c.centre = typedArgument(centre, "the centre");
        // The parsed numbers are discarded: the two calls are there to check the texts now instead
        // of at the first property read.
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
        // These checks come before the sign test because strtod gives 0 for text that is no
        // number, which would pass as not negative. The test is strict, so an amplitude of 0 is
        // let through while -10 raises ValueError.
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
        // The match is exact, so "Linear" raises. Past this line, anything other than "linear" can
        // only be "sinusoidal", which the flag set below depends on.
        if (drive != "linear" && drive != "sinusoidal") throw py::value_error("drive is \"linear\" or \"sinusoidal\"");
        if (sourceShift && !std::isfinite(*sourceShift)) throw py::value_error("source_shift is a number of mm/s");
        // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, whereas a
        // test for maxResidual <= 0 would let it by.
        if (!(maxResidual > 0)) throw py::value_error("max_residual is a tolerance in mm/s above 0");
        CalibrationSpec c;
        c.linear = drive == "linear";
        // The linear flag must be set first, since the fit takes it as an argument. The shift is
        // passed as a pointer into this call's own parameter, null when none was given, so it is
        // valid only during the call.
        c.foil = calibrateFoilSpectrum(asSpectrum(spectrum), c.linear, sourceShift ? &*sourceShift : nullptr, maxResidual);
        // As qfv fit takes a saved calibration: the numbers as typed in single precision, the
        // direction in the sign.
        c.value = batch::typedValue(static_cast<float>(directionSign(c.foil->direction) * c.foil->scale));
        // The centre takes no direction sign; only the scale does. Both are read from the foil
        // result, so they can be filled in only after the fit.
        c.centre = batch::typedValue(static_cast<float>(c.foil->centre));
        return c;
      },
      py::arg("spectrum"), py::arg("drive") = "linear", py::arg("source_shift") = py::none(),
      py::arg("max_residual") = kDefaultMaxResidualMmPerS,
      "The scale from an alpha-iron foil spectrum (fold one of more than 512 channels first); source_shift, "
      "alpha-iron's isomer shift against the source in mm/s, tells the drive's direction.");

}

}  // namespace qfv::python
