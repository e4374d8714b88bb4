/*
 * Writes the fit driver's tables, questions and messages to the console and reads the keys that
 * answer them. Text goes through say(), where advance false leaves the line open for the next call
 * to continue. Nothing about the fit is decided here: keys come back to the caller as true or
 * false.
 */
#include "fit/fit_display.h"

#include <charconv>
#include <string>
#include <thread>

#include "console/bios.h"
#include "fit/fit_driver.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

std::chrono::milliseconds fitEndPause{1000};

namespace {

void say(std::string_view record, bool advance = true) {
  io::writeRecord(consoleUnits.outputUnit, record, advance);
}

// A convergence limit as its bracket shows it: the shortest decimal of the float.
std::string limitText(float limit) {
  // The longest shortest-form float, such as -1.17549435e-38, takes 15 characters, so to_chars has
  // room and its error code is not checked.
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, limit).ptr;
  return " (" + std::string(text, end) + ")";
}

}  // namespace

void showIteration(const IterationReport& r, const FitModel& model) {
  say(" ");
  say(" ");
  say("  ITERATION" + io::formatI(r.iteration, 3) + "     CHI**2=" + io::formatF(r.chiSquare, 12, 2));
  say(" ");
  say("  PARAMETER" + std::string(20, ' ') + "VALUE" + std::string(7, ' ') + "CORRECTION");
  say(" ");
  // The correction column is the full one, before damping; the alpha in the last line tells how
  // much of it went into the value.
  for (int k = 0; k < r.freeCount; ++k)
    say("  " + model.paramNames[k].str() + io::formatF(r.values[k], 15, 4) + io::formatF(r.delta[k], 15, 4));
  say(" ");
  say("  " + io::formatF(r.relChange, 8, 2) + limitText(kRelChangeLimit) + io::formatF(r.chiDrop, 8, 2) +
      limitText(kChiDropLimit) + io::formatF(r.sigmaChange, 8, 2) + limitText(kSigmaChangeLimit) +
      io::formatF(r.alpha, 8, 4) + " (1.0)");
  say(" ");
}

bool askStopFit() {
  say(" STOP FIT (Y/N):", false);
  const int32_t key = readKey();
  const bool stop = key == 'Y' || key == 'y';
  // Echoes the answer on the line the question left open; a key other than Y or y counts as N.
  say(stop ? "Y" : "N");
  return stop;
}

bool keyStopsFit() {
  // Looking first keeps a running fit from waiting for a key.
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

void endPause() {
  keyAvailable();  // lets the front end show the message before the wait
  // A pause of zero or less skips the sleep.
  if (fitEndPause.count() > 0) std::this_thread::sleep_for(fitEndPause);
}

void showFitProblem(std::string_view first, std::string_view second) {
  say(first);
  if (!second.empty()) say(second);
  say(" Any key to continue", false);
  readKey();
  // The prompt left its line open; closing the record makes later output start on a fresh line.
  io::console().closeRecord();
}

}  // namespace qfv
