#pragma once
// Start values and fixed parameters (enterParameters and renormalise of core/commands.h),
// and the rebuild of the model from the working copy for a selection of parameters.
#include <array>
#include <cstdint>

#include "core/state.h"
#include "fit/tmatrix_reader.h"
#include "fit/tmatrix_text.h"

namespace qfv {

enum class RebuildStatus { kOk, kBadInput, kError };

// Rebuilds model from the text of a working copy, keeping the parameters whose full indices
// the selection lists (ascending; entries that match no parameter, such as 0, are ignored).
// An invalid header leaves the model untouched; an error leaves what was read up to it.
RebuildStatus rebuildFromCopy(LineSource& in, const std::array<int32_t, kMaxParams>& selection, FitModel& model,
                              const ReadScale& scale);

// The rebuild from the working copy for the selection in paramIndex, with its messages;
// freeCount follows the flags and counts the model then holds.
void rebuildModel();

}  // namespace qfv
