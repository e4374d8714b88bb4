// The parameter entry's questions on the console, and the rebuild from the working copy with
// its messages.
#include "dialogs/parameter_entry_dialog.h"
#include "dialogs/working_forms.h"

#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "dos/open_file.h"
#include "console/widgets.h"
#include "state/state.h"
#include "fit/parameter_entry.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kCopyUnit = 2;

int out() { return consoleUnits.outputUnit; }
int in() { return consoleUnits.inputUnit; }

// An integer of up to 5 digits, asked again until it is readable and accepted.
template <typename Accept>
int32_t askInteger(const std::string& prompt, Accept accept) {
  for (;;) {
    io::writeRecord(out(), prompt, false);
    std::string line;
    int32_t value = 0;
    if (io::readRecord(in(), line) && io::readI(line, 5, value) && accept(value)) return value;
  }
}

// The questions on the console, the model rebuilt from the working copy.
class ConsoleAnswers : public ParameterAnswers {
 public:
  int32_t fixCount(int32_t total) override {
    return askInteger(" Number of params to fix or RETURN:", [total](int32_t v) { return v >= 0 && v <= total; });
  }
  int32_t fixIndex(int j, int32_t total, const FitResult& fr) override {
    return askInteger(io::formatI(j, 3) + " -th  parameter to fix:", [&](int32_t v) {
      if (v < 1 || v > total) return false;
      for (int i = 1; i < j; ++i)
        if (fr.paramIndex[i - 1] == v) return false;
      return true;
    });
  }
  // The value line of parameter k, answered on the same line.
  void value(int k, bool, const FitModel& model, FitResult& fr) override {
    for (;;) {
      const std::string record = "  " + io::formatI(fr.paramIndex[k - 1], 6) + ".  " + model.paramNames[k - 1].str() +
                                 ": " + io::formatF(fr.paramValues[k - 1], 12, 3) + "    ?  ";
      io::writeRecord(out(), record, false);
      bool error = false;
      readNumber(fr.paramValues[k - 1], true, in(), error);
      if (!error) return;
    }
  }
  void say(const std::string& text) override { message(text); }
  void rebuild(Session&) override { rebuildModel(); }
};

}  // namespace

void enterParameters() {
  ConsoleAnswers answers;
  runParameterEntry(workingSession, answers);
  io::writeRecord(out(), " Any key to continue", false);
  readKey();
  if (out() == io::kConsole) io::console().closeRecord();
}

void rebuildModel() {
  Session& s = workingSession;
  bool failed = false;
  openInDirectory(FileName(), FileName(kWorkingCopyName), failed, kCopyUnit, "FORMATTED", "OLD");
  RebuildStatus status = RebuildStatus::kError;
  if (!failed) {
    UnitLines in(kCopyUnit);
    const ReadScale scale{s.calibration.calFactor, s.calibration.calCentre, s.spectrum.intensityMode};
    status = rebuildFromCopy(in, s.fitResult.paramIndex, s.fitModel, scale);
  }
  if (status == RebuildStatus::kBadInput) message("  Bad input");
  if (status == RebuildStatus::kError) {
    message("  %@%.TMX not found or erroneous");
    io::writeRecord(consoleUnits.outputUnit, " HIT any key", false);
    readKey();
    if (consoleUnits.outputUnit == io::kConsole) io::console().closeRecord();
  }
  io::close(kCopyUnit);
  s.fitResult.freeCount = TmatrixHeader::of(s.fitModel).paramCount();
}

}  // namespace qfv
