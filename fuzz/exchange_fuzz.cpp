// The acquisition program's exchange file "TROQ.QFV": its directory and name lines, and
// the spectrum they name (two small spectra lie in the work directory).
#include <cstring>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "fuzz/support/fuzz_support.h"
#include "io/record_file.h"

using namespace qfv;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::writeWorkFile("A.ASC", "short ASCII spectrum\r\n 10\r\n 20\r\n 30\r\n 40\r\n 50\r\n 60\r\n 70\r\n");
  io::Record header, counts;
  io::putInt32(header, 8);
  io::putText(header, std::string(72, 'u'));
  for (int i = 1; i <= 8; ++i) io::putFloat(counts, static_cast<float>(100 * i));
  fuzz::writeWorkFile("B.UNF", io::encodeRecords({header, counts}));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::FreshPc pc(fuzz::someKeys());
  loopState() = LoopState{};
  profile.option(10) = -1;  // read the exchange file without running the acquisition program
  fuzz::writeWorkFile("TROQ.QFV", bytes);
  detail::AcquisitionOutcome outcome = detail::AcquisitionOutcome::kEndSilently;
  fuzz::untilKeysRunOut([&] { outcome = detail::acquisitionStep(); });
  fuzz::require(outcome == detail::AcquisitionOutcome::kContinue, "reading the exchange file continues the run");
  fuzz::checkStateLimits("the exchange file");
  return 0;
}
