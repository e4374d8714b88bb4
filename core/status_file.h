#pragma once
// The status file "COMMON.DAT": the working state as eight unformatted records.
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "io/record_file.h"

namespace qfv {

constexpr int kStatusRecordCount = 8;
constexpr std::array<size_t, kStatusRecordCount> kStatusRecordSizes = {104, 6380, 51800, 48, 40, 8, 748, 2536};

// The eight records from the current working state.
std::vector<io::Record> statusRecords();
// Copies record index (0-based) into the working state; false, and nothing changed, when
// the record is shorter than its layout or puts a count beyond its capacity (channels, fit
// bounds, lines, parameters of a kind, free and fixed parameters) or the prompts on a unit
// other than the console.
bool applyStatusRecord(int index, const io::Record& record);
// Restores from a whole file image, record by record; returns how many records were
// restored (8 when the file is complete).
int restoreStatusFromBytes(std::string_view bytes);
// saveStatus with its outcome: false when the file could not be written (the message has
// been shown and a key read; the previous file is still in place).
bool saveStatusFile();

}  // namespace qfv
