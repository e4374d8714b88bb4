#include "app/fit_output.h"
#include "dialogs/working_forms.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "io/csv_writer.h"
#include "io/terminal_text.h"
#include "job/number_text.h"

namespace qfv::batch {

namespace {

std::string format(const char* fmt, double v) {
  char s[64];
  std::snprintf(s, sizeof s, fmt, v);
  return s;
}

// Every field through the one CSV writer.
void appendField(std::string& out, const std::string& s) { out += io::csvField(s); }

std::string csvField(const std::string& s) {
  std::string q;
  appendField(q, s);
  return q;
}

// Values in the table keep nine digits (printf's %.9g): every digit that tells floats apart,
// and a site model's doubles as its areas show them; nothing for a value that is not finite,
// or `otherwise`.
void appendExact(std::string& out, double v, const char* otherwise = "") {
  if (std::isfinite(v)) appendChars(out, v, std::chars_format::general, 9);
  else out += otherwise;
}

bool atBoundAt(const SpectrumOutcome& o, size_t k) { return k < o.atBound.size() && o.atBound[k]; }

const char* const kUndefinedErrors = "the normal matrix is not positive definite";

// A site model inverts what the data determine and names the rest in its warnings.
const char* undefinedWhy(const SpectrumOutcome& o) {
  return o.details.method.empty() ? kUndefinedErrors : "the data do not determine every value";
}

bool fixedAt(const SpectrumOutcome& o, size_t k) { return k < o.fixed.size() && o.fixed[k]; }

std::string exact(double v) {
  std::string t;
  appendExact(t, v);
  return t;
}
std::string exactError(double v) {
  std::string t;
  appendExact(t, v, "nan");
  return t;
}

// A value's error and fixed mark in the table: no error for a fixed value, "nan" for an
// undefined one.
void appendErrorAndFixed(std::string& out, const SpectrumOutcome& o, size_t k) {
  if (fixedAt(o, k)) {
    out += ",1";
    return;
  }
  appendExact(out, o.errors[k], "nan");
  out += ",0";
}

// A quantity's name as the stem of its columns: the bootstrap's "fe area" as fe_area.
std::string columnStem(std::string name) {
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

}  // namespace

const char* statusName(const SpectrumOutcome& o) {
  switch (o.status) {
    case FitStatus::kConverged: return errorsUndefined(o) ? "errors undefined" : "converged";
    case FitStatus::kNotConverged: return "not converged";
    case FitStatus::kError: break;
  }
  return "error";
}

std::string statusReason(const SpectrumOutcome& o) {
  switch (o.status) {
    case FitStatus::kConverged: return errorsUndefined(o) ? undefinedWhy(o) : "";
    case FitStatus::kNotConverged: return o.message + (errorsUndefined(o) ? "; errors undefined" : "");
    case FitStatus::kError: break;
  }
  return o.message;
}

std::string outcomeLine(const std::string& file, const SpectrumOutcome& o, const std::vector<std::string>& names) {
  if (o.status == FitStatus::kError) return file + ": error: " + o.message;
  const bool undefined = errorsUndefined(o);
  std::string line;
  line.reserve(file.size() + 96 + 40 * o.values.size() + 64 * o.details.sites.size());
  line += file;
  line += ": ";
  if (o.status == FitStatus::kConverged)
    line += undefined ? std::string("ERRORS UNDEFINED (converged, but ") + undefinedWhy(o) + ")" : "converged";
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
  if (o.statisticsKnown && !o.details.method.empty()) {
    line += ", AIC ";
    appendFixed(line, o.statistics.aic, 2);
    line += ", AICc ";
    appendFixed(line, o.statistics.aicc, 2);
    line += ", BIC ";
    appendFixed(line, o.statistics.bic, 2);
  }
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
    if (atBoundAt(o, k)) line += " (at bound)";
  }
  // The sites: area and fraction in per cent, each rounded by its error.
  for (const SiteArea& s : o.details.sites) {
    line += &s == o.details.sites.data() ? "; sites: " : ", ";
    line += s.name;
    if (!s.label.empty()) line += " (" + s.label + ")";
    line += " area = ";
    appendRounded(line, s.area, s.areaError);
    line += " (";
    appendRounded(line, 100.0 * s.fraction, 100.0 * s.fractionError);
    line += " %)";
  }
  if (o.foldPoint > 0.0f) {
    line += "; folded at " + typedValue(o.foldPoint);
    line += o.foldFrom == "search" ? " (its own search)" : o.foldFrom == "foil" ? " (the foil's point)" : " (the point given)";
  }
  // Errors beyond the covariance: the bootstrap's scatter and 16 and 84 % points, the profile.
  if (!o.bootstrapMethod.empty()) {
    line += "; " + o.bootstrapMethod + " of " + std::to_string(o.bootstrapCopies) + " copies";
    if (o.bootstrapFailed > 0) line += " (" + std::to_string(o.bootstrapFailed) + " more did not converge)";
    line += ":";
    for (const sites::Spread& s : o.bootstrap) {
      line += &s == o.bootstrap.data() ? " " : ", ";
      line += s.name + " scatter " + format("%.3g", s.scatter) + " [" + format("%.7g", s.low) + ", " +
              format("%.7g", s.high) + "]";
    }
  }
  if (const sites::ProfileOutcome* p = o.likelihoodProfile.get()) {
    line += "; likelihood profile of " + p->name + ": 68 % interval [" + format("%.7g", p->low) + ", " +
            format("%.7g", p->high) + "]";
    if (p->lowAtBound || p->highAtBound)
      line += p->lowAtBound && p->highAtBound ? " (both ends at bounds)" : p->lowAtBound ? " (low end at its bound)" : " (high end at its bound)";
    if (!p->message.empty()) line += " (" + p->message + ")";
  }
  if (!o.format.empty()) line += "; read as " + o.format + (o.fileVelocities ? ", velocities from the file" : "");
  for (const std::string& w : o.fitWarnings) {
    line += "; warning: ";
    line += w;
  }
  return line;
}

std::string modelCsvHeader(const std::vector<std::string>& bootstrapNames, bool profile) {
  std::string h = ",aic,aicc,bic,runs_p,at_bound,warnings";
  for (const std::string& n : bootstrapNames)
    h += "," + csvField(columnStem(n) + "_bootstrap_scatter") + "," + csvField(columnStem(n) + "_p16") + "," +
         csvField(columnStem(n) + "_p84");
  if (profile) h += ",profile_low,profile_high";
  return h;
}

std::string modelCsvFields(const SpectrumOutcome& o, const std::vector<std::string>& names,
                           const std::vector<std::string>& bootstrapNames, bool profile) {
  std::string extra;
  for (size_t k = 0; k < bootstrapNames.size(); ++k) {
    if (k < o.bootstrap.size() && o.bootstrap[k].name == bootstrapNames[k])
      extra += "," + exactError(o.bootstrap[k].scatter) + "," + exact(o.bootstrap[k].low) + "," + exact(o.bootstrap[k].high);
    else extra += ",,,";
  }
  if (profile) {
    const sites::ProfileOutcome* p = o.likelihoodProfile.get();
    extra += p ? "," + exact(p->low) + "," + exact(p->high) : std::string(",,");
  }
  if (!o.statisticsKnown) return ",,,,,," + extra;
  const sites::FitStatistics& st = o.statistics;
  std::string bound, warnings;
  for (size_t k = 0; k < o.atBound.size() && k < names.size(); ++k)
    if (o.atBound[k]) bound += (bound.empty() ? "" : "; ") + names[k];
  for (const std::string& w : o.fitWarnings) warnings += (warnings.empty() ? "" : "; ") + w;
  return "," + exact(st.aic) + "," + exact(st.aicc) + "," + exact(st.bic) + "," + exact(st.runsProbability) + "," +
         csvField(bound) + "," + csvField(warnings) + extra;
}

std::vector<std::string> csvColumns(const std::vector<std::string>& names, const std::vector<std::string>& sites,
                                    const std::vector<std::string>& metadataColumns) {
  std::vector<std::string> c{"file"};
  c.insert(c.end(), metadataColumns.begin(), metadataColumns.end());
  for (const char* n : {"title", "status", "reason", "iterations", "chi_square", "reduced_chi_square", "misfit", "misfit_error"})
    c.emplace_back(n);
  for (const std::string& n : names)
    for (const char* suffix : {"", "_error", "_fixed"}) c.push_back(n + suffix);
  for (const std::string& s : sites)
    for (const char* suffix : {"_area", "_area_error", "_fraction", "_fraction_error"}) c.push_back(s + suffix);
  return c;
}

std::string csvHeader(const std::vector<std::string>& names, const std::vector<std::string>& sites,
                      const std::vector<std::string>& metadataColumns) {
  std::string h;
  for (const std::string& c : csvColumns(names, sites, metadataColumns)) {
    if (!h.empty()) h += ',';
    appendField(h, c);
  }
  return h + "\n";
}

std::string csvRow(const std::string& file, const SpectrumOutcome& o, size_t parameterCount, size_t siteCount,
                   const std::vector<std::string>& metadataFields) {
  std::string row;
  row.reserve(file.size() + 96 + 40 * parameterCount + 72 * siteCount);
  appendField(row, file);
  for (const std::string& m : metadataFields) {
    row += ',';
    appendField(row, m);
  }
  row += ',';
  appendField(row, o.details.title);
  row += ',';
  row += statusName(o);
  row += ',';
  appendField(row, statusReason(o));
  const bool fitted = o.status != FitStatus::kError || !o.values.empty();
  if (fitted) {
    row += ',';
    row += std::to_string(o.iterations);
    for (double v : {o.chiSquare, o.reducedChiSquare, o.misfit, o.misfitError}) {
      row += ',';
      appendExact(row, v);
    }
  } else {
    row += ",,,,,";
  }
  for (size_t k = 0; k < parameterCount; ++k) {
    row += ',';
    if (fitted && k < o.values.size()) {
      appendExact(row, o.values[k]);
      row += ',';
      appendErrorAndFixed(row, o, k);
    } else {
      row += ",,";
    }
  }
  for (size_t k = 0; k < siteCount; ++k) {
    if (k < o.details.sites.size()) {
      const SiteArea& s = o.details.sites[k];
      row += ',';
      appendExact(row, s.area);
      row += ',';
      appendExact(row, s.areaError, "nan");
      row += ',';
      appendExact(row, s.fraction);
      row += ',';
      appendExact(row, s.fractionError, "nan");
    } else {
      row += ",,,,";
    }
  }
  row += '\n';
  return row;
}

ProgressLine::ProgressLine(std::FILE* terminal, size_t total)
    : out_(terminal), total_(total), start_(std::chrono::steady_clock::now()) {}

void ProgressLine::show(size_t done, const std::string& current) {
  if (!out_) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(out_, "\r\033[K[%zu/%zu] %lld:%02lld %s", done, total_, static_cast<long long>(seconds / 60),
               static_cast<long long>(seconds % 60), io::visibleText(current).c_str());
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
