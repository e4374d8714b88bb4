#pragma once
// A fit model typed at the keyboard: the answers, gathered by the dialog, become the model and
// its working copy, as a T-matrix file would.
#include <optional>
#include <string>
#include <vector>

#include "state/state.h"
#include "fit/tmatrix_text.h"

namespace qfv {

// One parameter the model asks for, in the order it is asked: its kind, its number within the
// kind (1-based; 0 for a background block) and how many coefficients it takes.
struct TmatrixSlot {
  CoefKind kind = CoefKind::kBaseLine;
  int ordinal = 0;
  int values = 0;
};
// The parameters a valid header asks for: the background blocks it has, then the amplitude,
// position and width columns (one coefficient a line each).
std::vector<TmatrixSlot> tmatrixSlots(const TmatrixHeader& header);

struct TmatrixKeyboardRequest {
  TmatrixHeader header;
  // Missing: the input ended before the title was given.
  std::optional<std::string> title;
  struct Parameter {
    std::string name;
    std::vector<float> values;  // velocity units, as typed
  };
  // Fewer than the header asks for: the input ended at the next name.
  std::vector<Parameter> parameters;
  // The path last chosen in the file picker: the model is named after its file part.
  std::string chosenPath;
};

enum class TmatrixKeyboardStatus { kEntered, kBadInput, kFormatError, kCopyFailed };
struct TmatrixKeyboardOutcome {
  TmatrixKeyboardStatus status = TmatrixKeyboardStatus::kEntered;
  // A parameter came without the coefficients it needs (the command's failure flag).
  bool failed = false;
  // The dialog's lines: the error, or a blank, the title and the parameter names.
  std::vector<std::string> messages;
};

// The answers into the session's model in channel units (its calibration and mode), the
// working copy written in the current directory. A bad header leaves the model as it was;
// answers that end early leave what was given up to there, as a file cut short does.
TmatrixKeyboardOutcome enterTmatrixFromKeyboard(Session& s, const TmatrixKeyboardRequest& r);

}  // namespace qfv
