#pragma once
// The status file "COMMON.DAT": a session's working state as eight unformatted records.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"
#include "io/record_file.h"

namespace qfv {

constexpr int kStatusRecordCount = 8;
constexpr std::array<size_t, kStatusRecordCount> kStatusRecordSizes = {104, 6380, 51800, 48, 40, 8, 748, 2536};

// The eight records from the session's state.
std::vector<io::Record> statusRecords(const Session& s);
// Copies record index (0-based) into the session; false, and nothing changed, when the
// record is shorter than its layout or puts a count beyond its capacity (channels, fit
// bounds, lines, parameters of a kind, free and fixed parameters) or the prompts on a unit
// other than the console.
bool applyStatusRecord(Session& s, int index, const io::Record& record);
// Restores from a whole file image, record by record; returns how many records were
// restored (8 when the file is complete).
int restoreStatusFromBytes(Session& s, std::string_view bytes);

struct StatusSaveOutcome {
  // On either failure the previous file is still in place.
  enum class Status { kSaved, kOpenFailed, kWriteFailed };
  Status status = Status::kSaved;
  std::vector<std::string> messages;
};
// Writes COMMON.DAT in the current directory.
StatusSaveOutcome saveStatus(const Session& s);

struct StatusRestoreOutcome {
  // kNotFound: no file, nothing changed. kInputError: a record could not be read or taken;
  // the records before it are restored, it and the later ones are as they were.
  enum class Status { kRestored, kNotFound, kInputError };
  Status status = Status::kRestored;
  int recordsRestored = 0;
  // A done fit came back that is not the one in memory: its errors and correlations are to
  // be computed again from its values (the file holds no normal matrix).
  bool statisticsStale = false;
  std::vector<std::string> messages;
};
// Reads COMMON.DAT from the current directory into the session.
StatusRestoreOutcome restoreStatus(Session& s);

}  // namespace qfv
