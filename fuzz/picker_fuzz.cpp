// The file picker over a directory of files with any names the host allows, a mask as a
// profile's directory could give it, and any keys: the listing, scrolling, sorting, typed
// names, subdirectories. Every way out gives its work area back.
#include <filesystem>
#include <fstream>

#include "console/file_picker.h"
#include "dialogs/working_forms.h"
#include "console/buf_array.h"
#include "fuzz/support/fuzz_support.h"

using namespace qfv;

namespace {

constexpr size_t kMaxEntries = 96;

// The next line of the input ('\n' ends it).
std::string_view takeLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

// The listed directory, made anew: a name starting with "!" is a subdirectory.
void makeListing(std::string_view& rest, size_t count) {
  const std::filesystem::path dir = fuzz::workPath("PICK");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir / "SUB");
  for (size_t i = 0; i < count && !rest.empty(); ++i) {
    std::string name(takeLine(rest));
    for (char& c : name)
      if (c == '/' || c == '\0') c = '_';
    const bool subdirectory = !name.empty() && name[0] == '!';
    if (name.empty() || name == "." || name == ".." || name.size() > 255) continue;
    if (subdirectory) std::filesystem::create_directory(dir / name, ec);
    else std::ofstream(dir / name) << name;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  const size_t count = input.byte() % kMaxEntries;
  std::string_view rest = input.rest();
  std::string mask(takeLine(rest));
  if (mask.find(':') == std::string::npos) mask = "C:\\PICK\\" + mask;
  makeListing(rest, count);

  std::vector<uint16_t> keys;
  // A zero byte introduces an extended key: the next byte is its scan code.
  for (size_t i = 0; i < rest.size(); ++i) {
    const auto b = static_cast<uint8_t>(rest[i]);
    if (b != 0) keys.push_back(b);
    else if (++i < rest.size()) keys.push_back(static_cast<uint16_t>(static_cast<uint8_t>(rest[i]) << 8));
  }
  fuzz::FreshPc pc(keys);
  resetBufArray();
  int16_t status = -1;
  std::string path = "unchanged";
  const bool ended = fuzz::untilKeysRunOut([&] { pickFilePlain(mask, status, path); });
  fuzz::require(bufSlotsInUse() == 0, "the picker gives its buffers back");
  if (!ended) return 0;
  fuzz::require(status == 0 || status == 1 || status == 2 || status == 3 || status == 99, "a known status");
  fuzz::require(path.size() <= 255, "a path of at most 255 characters");
  if (status == 99) fuzz::require(path == "unchanged", "an unusable drive leaves the path");
  return 0;
}
