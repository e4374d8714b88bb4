#include "fit/tmatrix_writer.h"

#include <algorithm>

#include "dos/open_file.h"
#include "io/number_io.h"
#include "fit/tmatrix_text.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kFileUnit = 2;

}  // namespace

std::vector<TmatrixItem> tmatrixListing(const Session& s) {
  const FitModel& m = s.fitModel;
  const float factor = s.calibration.calFactor;
  const bool intensity = s.spectrum.intensityMode;
  std::vector<TmatrixItem> items;
  auto text = [&](const std::string& t) { items.push_back({false, 0.0f, 0, t, true}); };
  auto coefficient = [&](CoefKind kind, float v) {
    items.push_back({true, toVelocityUnits(kind, v, factor, intensity), 8, "", true});
  };

  for (int32_t item : TmatrixHeader::of(m).v) items.push_back({true, static_cast<float>(item), 0, "", false});
  text(m.tmatrixTitle.str());

  // Counts are kept within the capacities whatever a restored state holds.
  const int lines = std::clamp(m.lineCount, 0, kMaxLines);
  int k = 0;
  auto name = [&]() { text(m.paramNames[std::min(k++, kMaxParams - 1)].str()); };
  if (m.hasCurvature == 1) {
    name();
    coefficient(CoefKind::kCurvature, m.curvatureCoef);
  }
  if (m.hasSlope == 1) {
    name();
    coefficient(CoefKind::kSlope, m.slopeCoef);
  }
  if (m.hasBaseLine == 1) {
    name();
    coefficient(CoefKind::kBaseLine, m.baseLineCoef);
  }
  struct Kind {
    int32_t count;
    const float* matrix;
    CoefKind kind;
  };
  const Kind kinds[] = {{m.ampParamCount, m.amplitudeMatrix.data(), CoefKind::kAmplitude},
                        {m.posParamCount, m.positionMatrix.data(), CoefKind::kPosition},
                        {m.widthParamCount, m.widthMatrix.data(), CoefKind::kWidth}};
  for (const Kind& kind : kinds) {
    const int count = std::clamp(kind.count, 0, kMaxPerKind);
    for (int j = 1; j <= count; ++j) {
      name();
      for (int i = 1; i <= lines; ++i) coefficient(kind.kind, kind.matrix[FitModel::at(i, j)]);
    }
  }
  text("ETM");
  return items;
}

void writeTmatrixToUnit(const Session& s, int unit) {
  bool error = false;  // write errors show when the file is closed
  for (const TmatrixItem& item : tmatrixListing(s)) {
    if (item.isNumber) writeNumber(unit, item.value, item.decimals, false, false, error);
    else io::writeRecord(unit, item.text);
  }
}

TmatrixFileOutcome writeTmatrixFile(const Session& s, const TmatrixFileRequest& r) {
  bool failed = false;
  openInDirectory(r.directory, r.name, failed, kFileUnit, "FORMATTED", "UNKNOWN");
  if (failed) return {TmatrixFileStatus::kOpenFailed, " Failed to open file"};
  writeTmatrixToUnit(s, kFileUnit);
  if (!io::close(kFileUnit)) return {TmatrixFileStatus::kWriteFailed, " Failed to write file"};
  return {};
}

}  // namespace qfv
