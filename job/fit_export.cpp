#include "job/fit_export.h"

#include <cmath>
#include <cstdio>

#include "fit/line_table.h"
#include "io/unit.h"
#include "job/curves.h"
#include "platform/cp437.h"

namespace qfv::batch {

namespace {

std::string number(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.9g", v);
  return s;
}

// Tabs and line ends in a site's name would break the columns.
std::string column(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

std::string curveTable(const Session& s, const std::vector<SiteLines>& sites) {
  std::string t = "channel\tvelocity\tcounts\terror\tmodel\tbase_line";
  for (const SiteLines& site : sites) t += "\t" + column(cp437ToUtf8(site.name));
  t += "\n";
  if (!modelWithinCapacity(s.fitModel)) return t;
  const Curves curves = curvesOf(s, sites);
  for (int32_t n = 1; n <= s.spectrum.channelCount; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    const float c = s.spectrum.counts[i];
    const float e = s.flags.divided ? s.spectrum.counts[static_cast<size_t>(n + s.spectrum.channelCount - 1)]
                                    : (c > 0.0f ? std::sqrt(c) : 0.0f);
    t += std::to_string(n) + "\t";
    if (s.flags.calibrated) t += number(channelVelocity(s, n));
    t += "\t" + number(c) + "\t" + number(e) + "\t" + number(curves.model[i]) + "\t" + number(curves.background[i]);
    for (const std::vector<float>& site : curves.sites) t += "\t" + number(site[i]);
    t += "\n";
  }
  return t;
}

std::string curveTableText(const std::vector<std::string>& siteNames, const std::vector<CurveRow>& rows) {
  std::string t = "channel\tvelocity\tcounts\terror\tmodel\tbase_line";
  for (const std::string& s : siteNames) t += "\t" + column(s);
  t += "\n";
  for (const CurveRow& r : rows) {
    t += std::to_string(r.channel) + "\t" + (std::isfinite(r.velocity) ? number(r.velocity) : std::string()) + "\t" +
         number(r.counts) + "\t" + number(r.error) + "\t" + number(r.model) + "\t" + number(r.baseLine);
    for (double y : r.sites) t += "\t" + number(y);
    t += "\n";
  }
  return t;
}

bool writeCurveTable(const Session& s, const std::string& path, const std::vector<SiteLines>& sites) {
  return io::replaceFileAtomically(path, curveTable(s, sites), io::LinkRule::kReplace);
}

}  // namespace qfv::batch
