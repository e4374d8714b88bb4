#pragma once
// The curves of a fit as a text table, for readers who draw their own figures.
#include <cstdint>
#include <string>
#include <vector>

#include "fit/site_areas.h"
#include "state/state.h"

namespace qfv::batch {

// Session s's spectrum and model, a row a channel: channel, velocity (empty without a
// calibration), counts, error, model, base line and each site's lines on the base line;
// tab-separated with a header row. False when the file cannot be written.
bool writeCurveTable(const Session& s, const std::string& path, const std::vector<SiteLines>& sites);

// The same table as text.
std::string curveTable(const Session& s, const std::vector<SiteLines>& sites);

// A row of a table of curves given as numbers: velocity NaN leaves its column empty.
struct CurveRow {
  int32_t channel = 0;
  double velocity = 0.0, counts = 0.0, error = 0.0, model = 0.0, baseLine = 0.0;
  std::vector<double> sites;  // each site's lines on the base line
};
// The table of those rows, laid out as curveTable lays out a session's.
std::string curveTableText(const std::vector<std::string>& siteNames, const std::vector<CurveRow>& rows);

}  // namespace qfv::batch
