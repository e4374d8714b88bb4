#include "app/name_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "io/text_lines.h"

namespace qfv::batch {

namespace {

// Reads fd to its end or one byte past maxBytes, whatever it is (a pipe, a terminal, a file).
bool readUpTo(int fd, std::string& text, size_t maxBytes, bool& tooLarge) {
  char chunk[1 << 16];
  tooLarge = false;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    text.append(chunk, static_cast<size_t>(n));
    if (text.size() > maxBytes) {
      tooLarge = true;
      return true;
    }
  }
}

}  // namespace

std::string readNameList(const std::string& path, std::vector<std::string>& names, size_t maxBytes) {
  const std::string option = "--files-from " + path;
  const bool input = path == "-";
  const int fd = input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return option + ": cannot be read";
  std::string text;
  bool tooLarge = false;
  const bool read = readUpTo(fd, text, maxBytes, tooLarge);
  if (!input) ::close(fd);
  if (!read) return option + ": cannot be read";
  if (tooLarge)
    return option + ": larger than " +
           (maxBytes % (size_t{1} << 20) == 0 ? std::to_string(maxBytes >> 20) + " MB" : std::to_string(maxBytes) + " bytes");
  if (text.find('\0') != std::string::npos) return option + ": holds a NUL byte, not names one a line";
  io::TextLines lines(text);
  for (std::string_view line; lines.next(line);)
    if (!line.empty()) names.emplace_back(line);
  return {};
}

}  // namespace qfv::batch
