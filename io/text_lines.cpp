#include "io/text_lines.h"

namespace qfv::io {

bool nextLine(std::string_view text, size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  line = text.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = end + 1;
  return true;
}

bool TextLines::next(std::string_view& line) {
  if (!nextLine(text_, pos_, line)) return false;
  ++lines_;
  return true;
}

bool TextLines::next(std::string& line) {
  std::string_view view;
  if (!next(view)) return false;
  line.assign(view);
  return true;
}

}  // namespace qfv::io
