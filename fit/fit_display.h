#pragma once
// What the fit driver shows on the console: the iteration table, the stop question, the end
// messages, and the messages for a fit that cannot go on.
#include <cstdint>
#include <string_view>

#include "state/state.h"

namespace qfv {

struct IterationReport {
  int32_t iteration = 0;
  float chiSquare = 0.0f;
  int32_t freeCount = 0;
  const float* values = nullptr;  // updated values, freeCount of them
  const float* delta = nullptr;   // full corrections
  float relChange = 0.0f;
  float chiDrop = 0.0f;
  float sigmaChange = 0.0f;
  float alpha = 0.0f;
};

void showIteration(const IterationReport& report, const FitModel& model);
// "STOP FIT (Y/N):" and one key; true for Y or y.
bool askStopFit();
// True, the key taken, when a key waits in the keyboard queue.
bool keyStopsFit();
void showLimitReached();
// The ending of a fit stopped by the user or by too small steps: which one depends on
// whether the stop question is on.
void showInterrupted(bool stopQuestion, float vv1, float vv2, float vv3);
// The end line of a fit whose normal matrix gives no error for the parameter named.
void showErrorsUndefined(std::string_view parameter);
// The end pause: the screen is shown, then fitEndPause passes.
void endPause();

// A message of its own lines, then " Any key to continue" and a key.
void showFitProblem(std::string_view first, std::string_view second = {});

}  // namespace qfv
