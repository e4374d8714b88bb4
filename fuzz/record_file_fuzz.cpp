// Unformatted record files: decoding a file image, reading it record by record through a
// unit, and encoding what was decoded.
#include "fuzz/support/fuzz_support.h"
#include "dialogs/working_forms.h"
#include "io/record_file.h"

using namespace qfv;

// The decoder and the unit must agree even on damaged bytes, so the unit is compared with whatever
// records the decoder found, whether or not the image decoded whole.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<io::Record> records;
  const bool whole = io::decodeRecords(bytes, records);
  if (whole) {
    std::vector<io::Record> again;
    fuzz::require(io::decodeRecords(io::encodeRecords(records), again) && again == records,
                  "encoded records decode to themselves");
  }

  fuzz::writeWorkFile("RECORDS.DAT", bytes);
  io::RecordFileUnit unit(fuzz::workPath("RECORDS.DAT"), true);
  std::vector<io::Record> read;
  // The read loop stops after records.size() + 1 records, so a unit that never reported an end
  // would fail the comparison and not hang the run.
  io::Record r;
  while (read.size() <= records.size() && unit.readBinaryRecord(r)) read.push_back(r);
  fuzz::require(read == records, "the unit reads the records the decoder finds");
  unit.close();

  size_t pos = 0;
  const io::Record& first = records.empty() ? r : records.front();
  // Forty reads of 4 bytes cover 160 bytes; in any shorter record some reads find too little left,
  // and pos must still not pass the end.
  for (int i = 0; i < 40; ++i) {
    io::getInt32(first, pos);
    fuzz::require(pos <= first.size(), "getters stop at the record's end");
  }
  io::getText(first, pos, 72);
  fuzz::require(pos <= first.size(), "text stops at the record's end");
  return 0;
}
