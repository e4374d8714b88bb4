#include "job/foil_job.h"

#include <cstdio>

#include "io/input_file.h"
#include "job/spectrum_job.h"
#include "spectrum/edit_helpers.h"
#include "spectrum/folding.h"
#include "spectrum/formats/spectrum_import.h"
#include "spectrum/spectrum_reader.h"

namespace qfv::batch {

namespace {

std::string fmt(const char* f, double v) {
  char s[64];
  std::snprintf(s, sizeof s, f, v);
  return s;
}

}  // namespace

PreparedFoil prepareFoil(Session& s, const std::string& path, const FoilPreparation& o) {
  PreparedFoil p;
  std::string bytes;
  if (std::string why = io::readInputFile(path, io::InputKind::kFoil, bytes); !why.empty()) {
    p.problem = why;
    return p;
  }
  const DecodedSpectrum d = decodeAnySpectrum(0, bytes, o.format);  // 0: the bytes were read
  const int32_t code = d.readerCode;
  if (code == kReadFormatError) {
    p.problem = d.format == SpectrumFormat::kUnknown ? "not a spectrum: " + d.problem
                                                     : "not a spectrum of format " + decodedFormatName(d) + ": " + d.problem;
    return p;
  }
  if (code != kReadAscii && code != kReadUnformatted && code != kReadImported) {
    std::string why = readerErrorText(code);
    why.erase(0, why.find_first_not_of(' '));
    p.problem = "not a spectrum (" + why + ")";
    return p;
  }
  p.format = decodedFormatName(d);
  p.notes = d.notes;
  if (!d.velocities.empty()) p.notes.push_back("the file's velocity column is not used: the foil calibrates the drive");
  s.spectrum.counts = d.counts;
  s.spectrum.channelCount = d.count;
  if (code == kReadImported) {
    s.flags.divided = d.withErrors;
  } else {
    finishSpectrumLoad(s, code);
  }
  s.flags.folded = false;
  if (s.flags.divided) {
    p.problem = "a divided spectrum (counts and their errors) is not a foil spectrum";
    return p;
  }
  const bool fold = !o.folded && (!o.foldAuto || o.foldAsked || s.spectrum.channelCount > 512);
  if (fold) {
    float point = o.foldPoint;
    if (o.foldAuto) {
      FoldingTable table;
      int32_t best = 1;
      searchFoldingPoint(s.spectrum, 1, s.spectrum.channelCount, table, best, point);
    }
    if (point < 1.0f || point > static_cast<float>(s.spectrum.channelCount)) {
      p.problem = "the folding point " + fmt("%.1f", point) + " lies outside channels 1 to " +
                  std::to_string(s.spectrum.channelCount);
      return p;
    }
    foldSpectrumAt(s, point);
    p.foldPoint = mirrorPoint(point).point;  // as the fold took it, on half channels
  }
  p.request.counts.assign(s.spectrum.counts.begin(), s.spectrum.counts.begin() + s.spectrum.channelCount);
  p.request.folded = s.flags.folded || o.folded;
  p.request.drive = o.drive;
  p.request.first = o.first;
  p.request.last = o.last;
  p.request.maxResidualMmPerS = o.maxResidualMmPerS;
  p.request.sourceShiftKnown = o.sourceShiftKnown;
  p.request.sourceShiftMmPerS = o.sourceShiftMmPerS;
  return p;
}

}  // namespace qfv::batch
