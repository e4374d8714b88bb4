// The fit on the console: the iteration table, the stop question, the end messages and the
// pause, as the callbacks of the fit driver on the working session.
#include "dialogs/fit_dialog.h"
#include "dialogs/working_forms.h"

#include <charconv>
#include <string>
#include <thread>

#include "console/bios.h"
#include "state/state.h"
#include "fit/fit_driver.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

std::chrono::milliseconds fitEndPause{1000};
bool fitRestartsWithinLimit = false;

namespace {

void say(std::string_view record, bool advance = true) {
  io::writeRecord(consoleUnits.outputUnit, record, advance);
}

// A convergence limit as its bracket shows it: the shortest decimal of the float.
std::string limitText(float limit) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, limit).ptr;
  return " (" + std::string(text, end) + ")";
}

void showIteration(const IterationReport& r, const FitModel& model) {
  say(" ");
  say(" ");
  say("  ITERATION" + io::formatI(r.iteration, 3) + "     CHI**2=" + io::formatF(r.chiSquare, 12, 2));
  say(" ");
  say("  PARAMETER" + std::string(20, ' ') + "VALUE" + std::string(7, ' ') + "CORRECTION");
  say(" ");
  for (int k = 0; k < r.freeCount; ++k)
    say("  " + model.paramNames[k].str() + io::formatF(r.values[k], 15, 4) + io::formatF(r.delta[k], 15, 4));
  say(" ");
  say("  " + io::formatF(r.relChange, 8, 2) + limitText(kRelChangeLimit) + io::formatF(r.chiDrop, 8, 2) +
      limitText(kChiDropLimit) + io::formatF(r.sigmaChange, 8, 2) + limitText(kSigmaChangeLimit) +
      io::formatF(r.alpha, 8, 4) + " (1.0)");
  say(" ");
}

// "STOP FIT (Y/N):" and one key; true for Y or y.
bool askStopFit() {
  say(" STOP FIT (Y/N):", false);
  const int32_t key = readKey();
  const bool stop = key == 'Y' || key == 'y';
  say(stop ? "Y" : "N");
  return stop;
}

// True, the key taken, when a key waits in the keyboard queue.
bool keyStopsFit() {
  if (!keyAvailable()) return false;
  readKey();
  return true;
}

void showErrorsUndefined(std::string_view parameter) {
  say(" ERRORS UNDEFINED - normal matrix not positive definite at " + std::string(parameter));
}

void showLimitReached() {
  say(" Fit interrupted - ,", false);
  say("  Maximum number of iterations reached");
}

// The ending of a fit stopped by the user or by too small steps: which one depends on
// whether the stop question is on.
void showInterrupted(bool stopQuestion, float vv1, float vv2, float vv3) {
  say(" Fit interrupted - ,", false);
  if (stopQuestion) {
    say(" ", false);
    say(" via IACS(1)");
    say(" ");
    return;
  }
  say("  because of too small steps/", false);
  say("  VV1=" + io::formatF(vv1, 6, 3) + " VV2=" + io::formatF(vv2, 6, 3) + " VV3=" + io::formatF(vv3, 6, 3));
  say(" ");
  say(" ");
}

// The end pause: the screen is shown, then fitEndPause passes.
void endPause() {
  keyAvailable();  // lets the front end show the message before the wait
  if (fitEndPause.count() > 0) std::this_thread::sleep_for(fitEndPause);
}

// A message of its own lines, then " Any key to continue" and a key.
void showFitProblem(std::string_view first, std::string_view second) {
  say(first);
  if (!second.empty()) say(second);
  say(" Any key to continue", false);
  readKey();
  io::console().closeRecord();
}

// Shows the fit on the console: the iteration table, the stop question, the end messages.
class ConsoleFitCallbacks : public FitCallbacks {
 public:
  explicit ConsoleFitCallbacks(const FitModel& model) : model_(model) {}
  void progress(const IterationReport& report) override { showIteration(report, model_); }
  bool shouldStop() override { return askStopFit(); }
  bool interruptRequested() override { return keyStopsFit(); }
  void notice(const FitNotice& n) override {
    switch (n.kind) {
      case FitNoticeKind::kLimitReached:
        showLimitReached();
        return endPause();
      case FitNoticeKind::kInterrupted:
        showInterrupted(n.stopQuestion, n.vv[0], n.vv[1], n.vv[2]);
        return endPause();
      case FitNoticeKind::kErrorsUndefined:
        showErrorsUndefined(n.first);
        return endPause();
      case FitNoticeKind::kProblem:
        return showFitProblem(n.first, n.second);
    }
  }

 private:
  const FitModel& model_;
};

}  // namespace

void runFit() {
  ConsoleFitCallbacks console(workingSession.fitModel);
  FitRequest request;
  request.restartsWithinLimit = fitRestartsWithinLimit;
  runFit(workingSession, request, console);
}

}  // namespace qfv
