#include "app/fit_output.h"

#include <charconv>
#include <cmath>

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

// A free parameter's error in the table; "nan" tells an undefined error from a fixed parameter's none.
std::string errorField(const SpectrumOutcome& o, size_t k) {
  if (fixedAt(o, k)) return {};
  return std::isfinite(o.errors[k]) ? exact(o.errors[k]) : std::string("nan");
}

}  // namespace

std::string outcomeLine(const std::string& file, const SpectrumOutcome& o, const std::vector<std::string>& names) {
  if (o.status == FitStatus::kError) return file + ": error: " + o.message;
  const bool undefined = errorsUndefined(o);
  std::string line = file + ": ";
  if (o.status == FitStatus::kConverged)
    line += undefined ? std::string("ERRORS UNDEFINED (converged, but ") + kUndefinedErrors + ")" : "converged";
  else
    line += "NOT CONVERGED (" + o.message + (undefined ? "; errors undefined)" : ")");
  line += ", " + std::to_string(o.iterations) + (o.iterations == 1 ? " iteration" : " iterations");
  line += ", chi2 " + format("%.2f", o.chiSquare) + " (reduced " + format("%.3f", o.reducedChiSquare) + ")";
  line += ", misfit " + format("%.4f", o.misfit) + " +- " + format("%.4f", o.misfitError) + " %";
  for (size_t k = 0; k < o.values.size(); ++k) {
    line += k == 0 ? "; " : ", ";
    line += (k < names.size() ? names[k] : "P" + std::to_string(k + 1)) + " = " + format("%.7g", o.values[k]);
    if (fixedAt(o, k)) line += " (fixed)";
    else if (!std::isfinite(o.errors[k])) line += " +- undefined";
    else line += " +- " + format("%.3g", o.errors[k]);
  }
  return line;
}

std::string csvHeader(const std::vector<std::string>& names) {
  std::string h = "file,status,iterations,chi_square,reduced_chi_square,misfit,misfit_error";
  for (const std::string& n : names) h += "," + csvField(n) + "," + csvField(n + " error");
  return h + "\n";
}

std::string csvRow(const std::string& file, const SpectrumOutcome& o, size_t parameterCount) {
  std::string row = csvField(file) + "," + csvField(statusText(o));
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
