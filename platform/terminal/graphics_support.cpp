#include "platform/terminal/graphics_support.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace qfv::term {

namespace {

// Cell size for sixels when the terminal does not tell it and the user asked for them.
constexpr int kGuessCellWidth = 10;
constexpr int kGuessCellHeight = 20;

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if ((*a | 0x20) != (*b | 0x20)) return false;
  return *a == *b;
}

// Parameters of a CSI sequence from position start (after ESC [ and any '?'); the position of
// the final byte, or npos when the sequence is incomplete or not made of numbers.
size_t parseParameters(std::string_view s, size_t start, std::vector<int>& values) {
  values.assign(1, 0);
  for (size_t i = start; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (values.back() < 100000) values.back() = values.back() * 10 + (c - '0');
    } else if (c == ';') {
      values.push_back(0);
    } else {
      return i;
    }
  }
  return std::string_view::npos;
}

void writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The kitty query: a 1 x 1 image that is checked, never stored, under id 31.
constexpr char kKittyQueryId[] = "i=31";

}  // namespace

const char kGraphicsQueries[] = "\x1b[16t\x1b[?2;1S\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";

std::optional<GraphicsChoice> graphicsSetting(const char* value) {
  if (value == nullptr) return std::nullopt;
  if (equalsIgnoringCase(value, "sixel")) return GraphicsChoice{GraphicsStyle::kSixel, CellShape::kBraille};
  if (equalsIgnoringCase(value, "kitty")) return GraphicsChoice{GraphicsStyle::kKitty, CellShape::kBraille};
  if (equalsIgnoringCase(value, "braille")) return GraphicsChoice{GraphicsStyle::kCells, CellShape::kBraille};
  if (equalsIgnoringCase(value, "blocks")) return GraphicsChoice{GraphicsStyle::kCells, CellShape::kQuadrants};
  return std::nullopt;
}

TerminalReplies parseTerminalReplies(std::string_view input) {
  TerminalReplies replies;
  std::vector<int> values;
  size_t i = 0;
  while (i < input.size()) {
    if (input[i] == '\x1b' && i + 2 < input.size() && input[i + 1] == '[') {
      const bool query = input[i + 2] == '?';
      const size_t end = parseParameters(input, i + (query ? 3 : 2), values);
      if (end != std::string_view::npos && query && input[end] == 'c') {
        replies.attributesSeen = true;
        for (size_t k = 1; k < values.size(); ++k)
          if (values[k] == 4) replies.sixel = true;
        i = end + 1;
        continue;
      }
      // XTSMGRAPHICS: item 2 (sixel geometry), status 0 (success), width, height.
      if (end != std::string_view::npos && query && input[end] == 'S' && values.size() >= 4 && values[0] == 2) {
        if (values[1] == 0 && values[2] > 0 && values[3] > 0) {
          replies.sixelMaxWidth = std::min(values[2], kMaxSixelSide);
          replies.sixelMaxHeight = std::min(values[3], kMaxSixelSide);
        }
        i = end + 1;
        continue;
      }
      if (end != std::string_view::npos && !query && input[end] == 't' && values.size() == 3 && values[0] == 6) {
        if (plausibleCellSize(values[2], values[1])) {
          replies.cellHeight = values[1];
          replies.cellWidth = values[2];
        }
        i = end + 1;
        continue;
      }
    }
    // An application programming command ESC _ ... ESC \: the kitty answer "Gi=31;OK".
    if (input[i] == '\x1b' && i + 1 < input.size() && input[i + 1] == '_') {
      const size_t end = input.find("\x1b\\", i + 2);
      if (end != std::string_view::npos) {
        const std::string_view body = input.substr(i + 2, end - i - 2);
        if (body.size() > 1 && body[0] == 'G' && body.find(kKittyQueryId) != std::string_view::npos &&
            body.substr(body.find(';') == std::string_view::npos ? body.size() : body.find(';') + 1) == "OK")
          replies.kitty = true;
        i = end + 2;
        continue;
      }
    }
    replies.keys.push_back(input[i++]);
  }
  return replies;
}

void cellPixelsFromWindow(int& width, int& height) {
  width = height = 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  width = size.ws_xpixel / size.ws_col;
  height = size.ws_ypixel / size.ws_row;
  if (!plausibleCellSize(width, height)) width = height = 0;
}

bool plausibleCellSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxCellWidth && height <= kMaxCellHeight;
}

GraphicsSetup detectGraphics(bool utf8, int timeoutMs, std::string& typed) {
  GraphicsSetup setup;
  setup.utf8 = utf8;
  std::optional<GraphicsChoice> choice = graphicsSetting(std::getenv("QFV_GRAPHICS"));
  int width = 0, height = 0;
  cellPixelsFromWindow(width, height);
  // Sixels chosen by the setting still need the terminal's limits, and pictures the cell size.
  const bool ask = !choice || choice->style != GraphicsStyle::kCells;
  TerminalReplies replies;
  // The Linux console would print the kitty query, whose introducer it does not know.
  const char* term = std::getenv("TERM");
  const bool linuxConsole = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  if (ask) {
    const std::string queries = linuxConsole ? "\x1b[16t\x1b[c" : kGraphicsQueries;
    writeAll(queries.data(), queries.size());
    std::string input;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      replies = parseTerminalReplies(input);
      if (replies.attributesSeen) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || !(p.revents & POLLIN)) break;
      char buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      input.append(buffer, static_cast<size_t>(n));
    }
    typed += replies.keys;
  }
  if (width == 0) {
    width = replies.cellWidth;
    height = replies.cellHeight;
  }
  if (choice) {
    setup.style = choice->style;
    setup.shape = choice->shape;
  } else {
    setup.style = replies.sixel && width > 0   ? GraphicsStyle::kSixel
                  : replies.kitty && width > 0 ? GraphicsStyle::kKitty
                                               : GraphicsStyle::kCells;
  }
  if (replies.sixelMaxWidth > 0) {
    setup.sixelMaxWidth = replies.sixelMaxWidth;
    setup.sixelMaxHeight = replies.sixelMaxHeight;
  }
  if (setup.style != GraphicsStyle::kCells && (width <= 0 || height <= 0)) {
    width = kGuessCellWidth;
    height = kGuessCellHeight;
  }
  setup.cellWidth = width;
  setup.cellHeight = height;
  // The Linux console's font has the PC's half blocks but neither braille nor quadrants.
  if (!choice && linuxConsole) setup.shape = CellShape::kHalfBlocks;
  // A glyph drawn wider than one column would push the rest of the row aside.
  const wchar_t probe = setup.shape == CellShape::kBraille ? L'\u2847'
                        : setup.shape == CellShape::kQuadrants ? L'\u259A' : L'\u2584';
  if (!utf8 || wcwidth(probe) != 1) setup.shape = CellShape::kAscii;
  return setup;
}

}  // namespace qfv::term
