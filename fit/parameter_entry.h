#pragma once
// Start values and fixed parameters on a session, the renormalisation, and the rebuild of the
// model from the working copy for a selection of parameters.
#include <array>
#include <cstdint>

#include "state/state.h"
#include "fit/tmatrix_reader.h"
#include "fit/tmatrix_text.h"

namespace qfv {

enum class RebuildStatus { kOk, kBadInput, kError };

// Rebuilds model from the text of a working copy, keeping the parameters whose full indices
// the selection lists (ascending; entries that match no parameter, such as 0, are ignored).
// An invalid header leaves the model untouched; an error leaves what was read up to it.
RebuildStatus rebuildFromCopy(LineSource& in, const std::array<int32_t, kMaxParams>& selection, FitModel& model,
                              const ReadScale& scale);

// The rebuild on a session from the copy's records for the selection in paramIndex; freeCount
// follows the flags and counts the model then holds.
RebuildStatus rebuildModel(Session& s, LineSource& copy);

// The answers of FIT F3's questions, asked in the dialog's order.
class ParameterAnswers {
 public:
  virtual ~ParameterAnswers() = default;
  // How many parameters to fix (0..total), and the j-th of them (1..total, not given before).
  virtual int32_t fixCount(int32_t total) = 0;
  virtual int32_t fixIndex(int j, int32_t total, const FitResult& result) = 0;
  // The value of parameter k (1-based) of the current model, into result.paramValues[k - 1];
  // fixed tells the values of the fixed parameters from those of the free ones.
  virtual void value(int k, bool fixed, const FitModel& model, FitResult& result) = 0;
  // The dialog's headings and notes.
  virtual void say(const std::string& text) = 0;
  // The model rebuilt for the selection in paramIndex; freeCount follows it.
  virtual void rebuild(Session& s) = 0;
};

// Both passes of FIT F3 on a session: start values with nothing fixed, then the parameters to
// fix and their values; the constant parts and the model follow the selection.
void runParameterEntry(Session& s, ParameterAnswers& answers);
void renormalise(Session& s);

}  // namespace qfv
