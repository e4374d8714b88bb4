// The status file "COMMON.DAT": restored from its bytes, and from the file through the
// record-file unit; both ways must give the same state, within capacity.
#include "core/commands.h"
#include "core/state.h"
#include "core/status_file.h"
#include "fuzz/support/fuzz_support.h"

using namespace qfv;

namespace {
// A restore refuses a record whose counts run past their capacities or whose prompts go
// to a unit other than the console (a channelCount of 5000 and an inputUnit of 7 are kept
// in fuzz/regressions/status/).
void checkRestoredValues(const char* after) {
  fuzz::checkStateLimits(after);
  fuzz::require(consoleUnits.inputUnit == 0 && consoleUnits.outputUnit == 0, "prompts stay on the console");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<io::Record> fromBytes;
  int restored = 0;
  {
    fuzz::FreshPc pc;
    restored = restoreStatusFromBytes(bytes);
    fuzz::require(restored >= 0 && restored <= kStatusRecordCount, "0..8 records restored");
    checkRestoredValues("a status restore from bytes");
    fromBytes = statusRecords();
  }
  fuzz::FreshPc pc;  // no keys: an existing file is restored without a wait
  fuzz::writeWorkFile("COMMON.DAT", bytes);
  fuzz::require(fuzz::untilKeysRunOut([] { restoreStatus(); }), "an existing status file needs no key");
  checkRestoredValues("a status restore from the file");
  fuzz::require(statusRecords() == fromBytes, "the file restores what the bytes restore");
  return 0;
}
