#pragma once
// "qfv fit --json": one document for the whole series, laid out as app/fit_json.schema.json
// describes it, written piece by piece: the head, an entry a spectrum each after its
// separator, the end.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "job/spectrum_job.h"
#include "spectrum/metadata.h"
#include "dialogs/working_forms.h"

namespace qfv::batch {

struct SeriesJson {
  std::string tmatrix;
  std::vector<std::string> parameterNames;  // full index order
  std::vector<std::string> files;           // as given on the command line
  std::vector<std::vector<std::string>> warnings;  // per spectrum
  std::string model;  // the site model's file, in place of the T-matrix
  bool statisticalErrors = false;  // "error" is the statistical one; both are given beside it
  std::vector<metadata::Values> metadata{};  // per spectrum, when given
};

struct SeriesJsonParts {
  std::string head;  // up to the list of spectra's "["
  std::string tail;  // from its "]" to the document's line end
};
SeriesJsonParts seriesJsonParts(const SeriesJson& series);
// One spectrum's entry, indented as an element of the list (made where the spectrum is fitted);
// with its metadata, when the series has any, as an object after the file (a value that reads
// as a number as a number, others as text).
std::string seriesJsonEntry(const std::string& file, const SpectrumOutcome& o, const std::vector<std::string>& names,
                            const std::vector<std::string>& warnings, bool statisticalErrors = false,
                            const metadata::Values* metadata = nullptr);
// A metadata value in a document: a number when it reads as a finite one, else the text.
nlohmann::ordered_json metadataValueJson(const std::string& text);

// What goes before entry `index`, and after the last of `entries`.
const char* seriesJsonSeparator(size_t index);
std::string seriesJsonEnd(const SeriesJsonParts& parts, size_t entries);

// The whole document, indented, ending with a line end.
std::string seriesJson(const SeriesJson& series, const std::vector<SpectrumOutcome>& outcomes);

}  // namespace qfv::batch
