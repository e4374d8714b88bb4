// The terminal key decoder: whatever bytes arrive, each decode stays inside its input, and
// input that arrives in pieces decodes to the same keys as when it arrives at once.
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "dialogs/working_forms.h"
#include "platform/terminal/terminal_keys.h"

using namespace qfv;

namespace {

// The front end stops waiting for the end of a sequence once this many bytes are pending;
// the rest of such a sequence arrives as keys of its own, so pieces and whole differ.
constexpr size_t kPendingLimit = 256;

// What the terminal front end does with the pending bytes when a piece arrives.
void drain(std::string& pending, bool moreMayFollow, std::vector<uint16_t>& keys, bool& cut) {
  while (!pending.empty()) {
    const term::DecodedKey d = term::decodeBytes(pending, moreMayFollow);
    fuzz::require(d.consumed <= pending.size(), "a decode stays inside its input");
    if (d.status == term::DecodedKey::kIncomplete) {
      fuzz::require(moreMayFollow, "settled input is never incomplete");
      fuzz::require(pending.size() < kPendingLimit, "waiting for a sequence has a limit");
      break;
    }
    if (moreMayFollow && d.consumed >= kPendingLimit) cut = true;
    if (d.status == term::DecodedKey::kKey) keys.push_back(d.key);
    pending.erase(0, d.consumed == 0 ? 1 : d.consumed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputCursor input(data, size);
  const uint8_t piece = input.byte();
  const std::string_view bytes = input.rest();
  const std::vector<uint16_t> atOnce = term::decodeAll(bytes);

  std::vector<uint16_t> inPieces;
  std::string pending;
  bool cut = false;
  const size_t step = 1 + piece % 7;
  for (size_t at = 0; at < bytes.size(); at += step) {
    pending.append(bytes.substr(at, step));
    drain(pending, true, inPieces, cut);
  }
  drain(pending, false, inPieces, cut);
  if (!cut) fuzz::require(inPieces == atOnce, "pieces decode as the whole");

  term::pcKeyFromCapability(bytes);
  return 0;
}
