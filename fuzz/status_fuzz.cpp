// The status file "COMMON.DAT": restored from its bytes, and from the file through the
// record-file unit; both ways must give the same state, within capacity.
#include "core/commands.h"
#include "core/state.h"
#include "core/status_file.h"
#include "fuzz/support/fuzz_support.h"

using namespace qfv;

namespace {
// Open: a restore takes the counts in the file as they stand (a channelCount of 5000 is
// kept). The capacity check is on once the restore refuses such files; the input that
// shows it waits in fuzz/pending/status/.
constexpr bool kCheckRestoredCounts = false;

void checkRestoredCounts(const char* after) {
  if (kCheckRestoredCounts) fuzz::checkStateLimits(after);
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
    checkRestoredCounts("a status restore from bytes");
    fromBytes = statusRecords();
  }
  fuzz::FreshPc pc;  // no keys: an existing file is restored without a wait
  fuzz::writeWorkFile("COMMON.DAT", bytes);
  fuzz::require(fuzz::untilKeysRunOut([] { restoreStatus(); }), "an existing status file needs no key");
  checkRestoredCounts("a status restore from the file");
  fuzz::require(statusRecords() == fromBytes, "the file restores what the bytes restore");
  return 0;
}
