#include "app/fit_output.h"
#include "dialogs/working_forms.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace qfv::batch {

namespace {

std::string format(const char* fmt, double v) {
  char s[64];
  std::snprintf(s, sizeof s, fmt, v);
  return s;
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Floats in the table keep every digit that tells them apart.
std::string exact(float v) { return std::isfinite(v) ? format("%.9g", static_cast<double>(v)) : std::string(); }

const char* const kUndefinedErrors = "the normal matrix is not positive definite";

bool fixedAt(const SpectrumOutcome& o, size_t k) { return k < o.fixed.size() && o.fixed[k]; }

std::string statusText(const SpectrumOutcome& o) {
  switch (o.status) {
    case FitStatus::kConverged:
      return errorsUndefined(o) ? std::string("errors undefined: converged, but ") + kUndefinedErrors : "converged";
    case FitStatus::kNotConverged:
      return "not converged: " + o.message + (errorsUndefined(o) ? std::string("; errors undefined") : "");
    case FitStatus::kError: break;
  }
  return "error: " + o.message;
}

// A parameter's error in the table: "fixed" for a fixed parameter, "nan" for an undefined one.
std::string errorField(const SpectrumOutcome& o, size_t k) {
  if (fixedAt(o, k)) return "fixed";
  return std::isfinite(o.errors[k]) ? exact(o.errors[k]) : std::string("nan");
}

std::string exactDouble(double v) { return std::isfinite(v) ? format("%.9g", v) : std::string(); }
std::string exactError(double v) { return std::isfinite(v) ? format("%.9g", v) : std::string("nan"); }

}  // namespace

namespace {

// printf's %.Nf, %.Ng and %.Ne of a finite value, appended: std::to_chars writes the same
// characters (it is defined as printf in the C locale) without printf's stream machinery,
// which took most of the time a line of a series costs.
void appendChars(std::string& out, double v, std::chars_format form, int precision) {
  char s[400];  // %.12f of the largest double
  const std::to_chars_result r = std::to_chars(s, s + sizeof s, v, form, precision);
  out.append(s, r.ptr);
}
void appendFixed(std::string& out, double v, int decimals) { appendChars(out, v, std::chars_format::fixed, decimals); }
void appendSeven(std::string& out, double v) { appendChars(out, v, std::chars_format::general, 7); }

// 10^k: up to 10^22 an exact double, down to 10^-22 the correctly rounded quotient of two
// (pow gives the same); beyond, pow's.
double powerOfTen(int k) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int kLast = static_cast<int>(std::size(kExact)) - 1;
  if (k >= 0 && k <= kLast) return kExact[k];
  if (k < 0 && k >= -kLast) return 1.0 / kExact[-k];
  return std::pow(10.0, k);
}

void appendRounded(std::string& out, double value, double error) {
  if (!std::isfinite(value)) {
    out += format("%g", value);
    return;
  }
  if (!std::isfinite(error)) {
    appendSeven(out, value);
    out += " \u00b1 undefined";
    return;
  }
  error = std::fabs(error);
  // An error lost in the value's own rounding says nothing of its precision.
  if (!(error > std::fabs(value) * 1.0E-7) || error == 0.0) {
    appendSeven(out, value);
    out += " \u00b1 0";
    return;
  }
  int exponent = static_cast<int>(std::floor(std::log10(error)));
  // Two significant digits: 0.0995 rounds to 0.10, one decade up.
  if (std::round(error / powerOfTen(exponent - 1)) >= 100.0) ++exponent;
  const int decimals = 1 - exponent;
  const double unit = powerOfTen(-decimals);
  double v = std::round(value / unit) * unit;
  const double e = std::round(error / unit) * unit;
  if (v == 0.0) v = 0.0;  // no "-0"
  if ((decimals >= 0 && decimals <= 12) || (decimals < 0 && std::fabs(v) < 1.0E15)) {
    const int shown = std::max(decimals, 0);
    appendFixed(out, v, shown);
    out += " \u00b1 ";
    appendFixed(out, e, shown);
    return;
  }
  // Very small numbers: the mantissa of the value to the digits of the error.
  const int valueExponent = v != 0.0 ? static_cast<int>(std::floor(std::log10(std::fabs(v)))) : exponent;
  const int digits = std::max(1, valueExponent - exponent + 1);
  appendChars(out, v, std::chars_format::scientific, digits);
  out += " \u00b1 ";
  appendChars(out, e, std::chars_format::scientific, 1);
}

}  // namespace

std::string outcomeLine(const std::string& file, const SpectrumOutcome& o, const std::vector<std::string>& names) {
  if (o.status == FitStatus::kError) return file + ": error: " + o.message;
  const bool undefined = errorsUndefined(o);
  std::string line;
  line.reserve(file.size() + 96 + 40 * o.values.size() + 64 * o.details.sites.size());
  line += file;
  line += ": ";
  if (o.status == FitStatus::kConverged)
    line += undefined ? std::string("ERRORS UNDEFINED (converged, but ") + kUndefinedErrors + ")" : "converged";
  else
    line += "NOT CONVERGED (" + o.message + (undefined ? "; errors undefined)" : ")");
  line += ", ";
  line += std::to_string(o.iterations);
  line += o.iterations == 1 ? " iteration" : " iterations";
  line += ", chi2 ";
  appendFixed(line, o.chiSquare, 2);
  line += " (reduced ";
  appendFixed(line, o.reducedChiSquare, 3);
  line += "), misfit ";
  appendRounded(line, o.misfit, o.misfitError);
  line += " %";
  for (size_t k = 0; k < o.values.size(); ++k) {
    line += k == 0 ? "; " : ", ";
    if (k < names.size()) line += names[k];
    else line += "P" + std::to_string(k + 1);
    line += " = ";
    if (fixedAt(o, k)) {
      appendSeven(line, o.values[k]);
      line += " (fixed)";
    } else if (!std::isfinite(o.errors[k])) {
      appendSeven(line, o.values[k]);
      line += " \u00b1 undefined";
    } else {
      appendRounded(line, o.values[k], o.errors[k]);
    }
  }
  // The sites: area and fraction in per cent, each rounded by its error.
  for (const SiteArea& s : o.details.sites) {
    line += &s == o.details.sites.data() ? "; sites: " : ", ";
    line += s.name;
    line += " area = ";
    appendRounded(line, s.area, s.areaError);
    line += " (";
    appendRounded(line, 100.0 * s.fraction, 100.0 * s.fractionError);
    line += " %)";
  }
  return line;
}

std::string roundedValue(double value, double error) {
  std::string out;
  appendRounded(out, value, error);
  return out;
}

std::string csvHeader(const std::vector<std::string>& names, const std::vector<std::string>& sites) {
  std::string h = "file,title,status,iterations,chi_square,reduced_chi_square,misfit,misfit_error";
  for (const std::string& n : names) h += "," + csvField(n) + "," + csvField(n + " error");
  for (const std::string& s : sites)
    h += "," + csvField(s + " area") + "," + csvField(s + " area error") + "," + csvField(s + " fraction") + "," +
         csvField(s + " fraction error");
  return h + "\n";
}

std::string csvRow(const std::string& file, const SpectrumOutcome& o, size_t parameterCount, size_t siteCount) {
  std::string row = csvField(file) + "," + csvField(o.details.title) + "," + csvField(statusText(o));
  const bool fitted = o.status != FitStatus::kError || !o.values.empty();
  if (fitted) {
    row += "," + std::to_string(o.iterations) + "," + exact(o.chiSquare) + "," + exact(o.reducedChiSquare) + "," +
           exact(o.misfit) + "," + exact(o.misfitError);
  } else {
    row += ",,,,,";
  }
  for (size_t k = 0; k < parameterCount; ++k) {
    row += ",";
    if (fitted && k < o.values.size()) row += exact(o.values[k]) + "," + errorField(o, k);
    else row += ",";
  }
  for (size_t k = 0; k < siteCount; ++k) {
    if (k < o.details.sites.size()) {
      const SiteArea& s = o.details.sites[k];
      row += "," + exactDouble(s.area) + "," + exactError(s.areaError) + "," + exactDouble(s.fraction) + "," +
             exactError(s.fractionError);
    } else {
      row += ",,,,";
    }
  }
  return row + "\n";
}

std::string typedValue(float value) {
  char s[32];
  const auto r = std::to_chars(s, s + sizeof s, value);
  std::string t(s, r.ptr);
  for (char& c : t)
    if (c == 'e') c = 'E';
  return t;
}

ProgressLine::ProgressLine(std::FILE* terminal, size_t total)
    : out_(terminal), total_(total), start_(std::chrono::steady_clock::now()) {}

void ProgressLine::show(size_t done, const std::string& current) {
  if (!out_) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(out_, "\r\033[K[%zu/%zu] %lld:%02lld %s", done, total_, static_cast<long long>(seconds / 60),
               static_cast<long long>(seconds % 60), current.c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::clear() {
  if (!out_ || !shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace qfv::batch
