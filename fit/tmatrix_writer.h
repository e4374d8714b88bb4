#pragma once
// Writing the current fit model in velocity units: the listing of its items, written as a
// T-matrix file the reader takes again (the screen pages are the dialog's).
#include <cstdint>
#include <string>
#include <vector>

#include "state/state.h"

namespace qfv {

// One item of the listing: a number (a header count or a coefficient in velocity units) or a
// text (title, parameter name, the closing ETM). Header counts are not paged on the screen.
struct TmatrixItem {
  bool isNumber = false;
  float value = 0.0f;
  int decimals = 0;
  std::string text;
  bool paged = true;
};
std::vector<TmatrixItem> tmatrixListing(const Session& s);

// The listing in the file layout on a connected unit (write errors show at its close).
void writeTmatrixToUnit(const Session& s, int unit);

struct TmatrixFileRequest {
  FileName directory;
  FileName name;
};
enum class TmatrixFileStatus { kWritten, kOpenFailed, kWriteFailed };
struct TmatrixFileOutcome {
  TmatrixFileStatus status = TmatrixFileStatus::kWritten;
  std::string message;  // empty when written
};
TmatrixFileOutcome writeTmatrixFile(const Session& s, const TmatrixFileRequest& r);

}  // namespace qfv
