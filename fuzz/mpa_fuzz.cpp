// The reader of the ASCII MPA file, the detection and the load on any bytes.
#include "fuzz/support/format_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfv::fuzz::checkFormatReader(qfv::SpectrumFormat::kMpa, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
