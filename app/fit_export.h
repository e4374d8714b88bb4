#pragma once
// The curves of a fit as a text table, for readers who draw their own figures.
#include <string>
#include <vector>

#include "fit/site_areas.h"
#include "dialogs/working_forms.h"

namespace qfv::batch {

// The working state's spectrum and model, a row a channel: channel, velocity (empty without a
// calibration), counts, error, model, base line and each site's lines on the base line;
// tab-separated with a header row. False when the file cannot be written.
bool writeCurveTable(const std::string& path, const std::vector<SiteLines>& sites);

// The same table as text.
std::string curveTable(const std::vector<SiteLines>& sites);

}  // namespace qfv::batch
