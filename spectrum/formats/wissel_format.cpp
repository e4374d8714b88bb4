// WissEl spectra (.ws5, .w98): an XML document whose channel data are one element's text, a
// count a line. Which element holds them is not read from its name (its versions name them
// differently): it is the text that is a run of numbers, the longest one, or else the longest
// run of sibling elements that hold one number each. The title is the first element named as a
// title, comment or sample description that holds text.
#include <algorithm>
#include <map>
#include <pugixml.hpp>

#include "spectrum/formats/spectrum_formats.h"
#include "spectrum/formats/text_rows.h"

namespace qfv {

namespace {

ImportOutcome failed(std::string why) {
  ImportOutcome o;
  o.error = std::move(why);
  return o;
}

// The numbers of a text, when it is all numbers (whitespace between them); stops past limit.
bool numbersOf(std::string_view text, std::vector<float>& values, size_t limit) {
  values.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos) ++i;
    size_t end = i;
    while (end < text.size() && std::string_view(" \t\r\n").find(text[end]) == std::string_view::npos) ++end;
    if (end == i) break;
    float v = 0.0f;
    if (!formats::readTextNumber(text.substr(i, end - i), v)) return false;
    if (values.size() > limit) return true;
    values.push_back(v);
    i = end;
  }
  return !values.empty();
}

std::string lowerName(const char* name) {
  std::string s(name);
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

bool titleName(const std::string& name) {
  for (const char* word : {"title", "comment", "sample", "description"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

struct Scan : pugi::xml_tree_walker {
  std::vector<float> longestText;
  std::string title;
  // Runs of sibling elements with one number each, by parent and name.
  std::map<std::pair<const void*, std::string>, std::vector<float>> runs;
  std::vector<float> values;

  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_pcdata && node.type() != pugi::node_cdata) return true;
    const pugi::xml_node element = node.parent();
    const std::string_view text = node.value();
    if (!numbersOf(text, values, kMaxImportedChannels)) {
      if (title.empty() && titleName(lowerName(element.name())))
        title = std::string(formats::trimmedLine(text.substr(0, std::min<size_t>(text.size(), 200))));
      return true;
    }
    if (values.size() > longestText.size()) longestText = values;
    if (values.size() == 1) {
      std::vector<float>& run = runs[{element.parent().internal_object(), element.name()}];
      if (run.size() <= kMaxImportedChannels) run.push_back(values[0]);
    }
    return true;
  }
};

}  // namespace

ImportOutcome readWisselFile(std::string_view bytes) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) return failed(std::string("it is not XML: ") + parsed.description() + " at byte " + std::to_string(parsed.offset));
  Scan scan;
  doc.traverse(scan);
  std::vector<float> counts = scan.longestText;
  if (counts.size() < 2) {
    for (const auto& [key, run] : scan.runs)
      if (run.size() > counts.size()) counts = run;
  }
  if (counts.size() > kMaxImportedChannels)
    return failed("it holds more than " + std::to_string(kMaxImportedChannels) + " channels");
  if (counts.size() < 2) return failed("no element holds the channels' counts");
  ImportOutcome o;
  o.spectrum.format = SpectrumFormat::kWissel;
  o.spectrum.counts = std::move(counts);
  o.spectrum.title = scan.title;
  o.ok = true;
  return o;
}

}  // namespace qfv
