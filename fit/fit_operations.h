#pragma once
// The fit commands a chain needs, as operations on a session: the T-matrix of FIT F2 read
// once from its text and given to each session, and the parameter entry of FIT F3.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"
#include "fit/tmatrix_reader.h"

namespace qfv {

// A T-matrix file parsed once: the model in the file's units and the working copy's records.
struct ParsedTmatrix {
  TmatrixReadStatus status = TmatrixReadStatus::kFormatError;
  bool numberMissing = false;
  std::unique_ptr<FitModel> model = std::make_unique<FitModel>();
  int32_t freeCount = 0;
  std::vector<std::string> copy;
  // Each record of the copy read as a coefficient field, once: the parameter entry rebuilds
  // the model from the copy for every spectrum. Used while it has as many entries as copy.
  struct CopyField {
    bool read = false;
    float value = 0.0f;
  };
  std::vector<CopyField> copyFields;
  std::string fileName;  // as the report names the T-matrix
  // Where a read that failed stopped: the line it could not take, or the file ended first.
  int32_t errorLine = 0;
  bool endedEarly = false;
  // Tells this parse from every other in the process (a model kept for one is not taken for
  // another that lies at the same address later).
  uint64_t serial = 0;
};
ParsedTmatrix parseTmatrix(std::string_view text, const std::string& fileName);

struct TmatrixOutcome {
  bool ok = false;
  // The dialog's lines: the error, or a blank, the title and the parameter names.
  std::vector<std::string> messages;
};
// FIT F2 from a file: the model in the session's channel units (its calibration and mode).
TmatrixOutcome applyTmatrix(Session& s, const ParsedTmatrix& tmatrix);
// The model as applyTmatrix left it in a session, kept by a caller that applies the same
// T-matrix to session after session: the next session on the same scale takes a copy of it
// instead of converting the T-matrix again.
struct ConvertedModel {
  uint64_t tmatrixSerial = 0;  // 0: nothing kept
  ReadScale scale;
  FitModel model;
};
// applyTmatrix, keeping the model in kept (which then holds the model as read).
TmatrixOutcome applyTmatrix(Session& s, const ParsedTmatrix& tmatrix, ConvertedModel& kept);

struct ParameterRequest {
  std::vector<float> start;  // one value a parameter, in full index order
  std::vector<int32_t> fix;  // full indices of the parameters to fix; they keep their start values
};
enum class ParameterStatus { kEntered, kNoTmatrix, kBadRequest, kRebuildFailed };
struct ParameterOutcome {
  ParameterStatus status = ParameterStatus::kBadRequest;
  std::string message;
};
// FIT F3 with the model rebuilt from the parsed T-matrix, then the renormalisation of option 2.
ParameterOutcome enterParameters(Session& s, const ParsedTmatrix& tmatrix, const ParameterRequest& request);

}  // namespace qfv
