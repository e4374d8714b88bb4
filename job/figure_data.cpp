#include "job/figure_data.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "io/unit.h"

namespace qfv::batch {

namespace {

using nlohmann::json;

json points(const std::vector<FigureXY>& v) {
  json a = json::array();
  for (const FigureXY& p : v) a.push_back({p.x, std::isfinite(p.y) ? json(p.y) : json(nullptr)});
  return a;
}

std::vector<FigureXY> pointsOf(const json& a) {
  std::vector<FigureXY> v;
  for (const json& p : a)
    v.push_back({p.at(0).get<double>(), p.at(1).is_number() ? p.at(1).get<double>() : std::nan("")});
  return v;
}

}  // namespace

bool saveFigureData(const Figure& f, const std::string& path, std::string& error) {
  json j;
  j["title"] = f.title;
  j["fileName"] = f.fileName;
  j["chiSquareText"] = f.chiSquareText;
  j["xLabel"] = f.xLabel;
  j["yLabel"] = f.yLabel;
  j["yDown"] = f.yDown;
  j["notice"] = f.notice;
  json data = json::array();
  for (const FigurePoint& p : f.data) data.push_back({p.x, p.count, p.error});
  j["data"] = data;
  j["fit"] = points(f.fit);
  j["background"] = points(f.background);
  json lines = json::array();
  for (const auto& l : f.lines) lines.push_back(points(l));
  j["lines"] = lines;
  j["residuals"] = points(f.residuals);
  json sites = json::array();
  for (const FigureSite& s : f.sites) sites.push_back({{"name", s.name}, {"curve", points(s.curve)}});
  j["sites"] = sites;
  json distributions = json::array();
  for (const FigureDistribution& d : f.distributions) {
    json density = json::array();
    for (const FigurePoint& p : d.density) density.push_back({p.x, p.count, std::isfinite(p.error) ? json(p.error) : json(nullptr)});
    distributions.push_back({{"name", d.name}, {"xLabel", d.xLabel}, {"yLabel", d.yLabel}, {"histogram", d.histogram},
                             {"colour", d.colour}, {"density", density}});
  }
  j["distributions"] = distributions;
  j["page"] = {f.page.widthPt, f.page.heightPt, f.page.header, f.page.xRangeGiven() ? json(f.page.xMin) : json(nullptr),
               f.page.xRangeGiven() ? json(f.page.xMax) : json(nullptr)};
  const std::vector<std::uint8_t> bytes = json::to_cbor(j);
  if (!io::replaceFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    error = path + ": the figure's data cannot be written";
    return false;
  }
  return true;
}

bool loadFigureData(const std::string& path, Figure& f) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const json j = json::from_cbor(bytes, true, false);
  if (j.is_discarded()) return false;
  try {
    f = Figure{};
    f.title = j.at("title").get<std::string>();
    f.fileName = j.at("fileName").get<std::string>();
    f.chiSquareText = j.at("chiSquareText").get<std::string>();
    f.xLabel = j.at("xLabel").get<std::string>();
    f.yLabel = j.at("yLabel").get<std::string>();
    f.yDown = j.at("yDown").get<bool>();
    f.notice = j.at("notice").get<std::string>();
    for (const json& p : j.at("data")) f.data.push_back({p.at(0).get<double>(), p.at(1).get<double>(), p.at(2).get<double>()});
    f.fit = pointsOf(j.at("fit"));
    f.background = pointsOf(j.at("background"));
    for (const json& l : j.at("lines")) f.lines.push_back(pointsOf(l));
    f.residuals = pointsOf(j.at("residuals"));
    for (const json& s : j.at("sites")) f.sites.push_back({s.at("name").get<std::string>(), pointsOf(s.at("curve"))});
    for (const json& d : j.at("distributions")) {
      FigureDistribution x;
      x.name = d.at("name").get<std::string>();
      x.xLabel = d.at("xLabel").get<std::string>();
      x.yLabel = d.at("yLabel").get<std::string>();
      x.histogram = d.at("histogram").get<bool>();
      x.colour = d.at("colour").get<size_t>();
      for (const json& p : d.at("density"))
        x.density.push_back({p.at(0).get<double>(), p.at(1).get<double>(),
                             p.at(2).is_number() ? p.at(2).get<double>() : std::nan("")});
      f.distributions.push_back(std::move(x));
    }
    const json& page = j.at("page");
    f.page.widthPt = page.at(0).get<double>();
    f.page.heightPt = page.at(1).get<double>();
    f.page.header = page.at(2).get<bool>();
    if (page.at(3).is_number()) f.page.xMin = page.at(3).get<double>();
    if (page.at(4).is_number()) f.page.xMax = page.at(4).get<double>();
  } catch (const json::exception&) {
    return false;
  }
  return true;
}

}  // namespace qfv::batch
