// FIT F2 from the keyboard: the questions in the order of the file layout, a header answer
// or a coefficient asked again until it is a number the working copy can hold.
#include "dialogs/tmatrix_keyboard_dialog.h"
#include "dialogs/working_forms.h"

#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "console/widgets.h"
#include "fit/tmatrix_keyboard.h"
#include "io/format.h"
#include "io/unit.h"
#include "working/working_session.h"

namespace qfv {

namespace {

int out() { return consoleUnits.outputUnit; }
int in() { return consoleUnits.inputUnit; }

// Opens the line below the last record, where the answer is typed.
void answerLine() { io::writeRecord(out(), " ", false); }

void ask(const std::string& question) {
  io::writeRecord(out(), question);
  answerLine();
}

// Shows a key read without echo at the end of the open prompt and ends the line.
void showKey(int32_t key) {
  const bool printable = key >= 32 && key <= 255 && key != 127;
  io::writeRecord(out(), printable ? std::string(1, static_cast<char>(key)) : std::string(), true);
}

// A header answer; anything but a number asks the question again.
int32_t askHeaderItem(const std::string& question) {
  for (;;) {
    ask(question);
    float x = 0.0f;
    bool error = false;
    readNumber(x, false, in(), error);
    if (!error) return headerInteger(x);
  }
}

bool readText(std::string& line) { return io::readRecord(in(), line); }

// One coefficient of a background block, asked until a number the working copy can hold is given.
float askBackgroundCoefficient() {
  for (;;) {
    ask(" 1 NUMBER:");
    float x = 0.0f;
    bool error = false;
    readNumber(x, false, in(), error);
    if (!error && fitsCopy(x)) return x;
  }
}

float readColumnEntry() {
  for (;;) {
    float x = 0.0f;
    bool error = false;
    readNumber(x, false, in(), error);
    if (!error && fitsCopy(x)) return x;
    io::writeRecord(out(), " ERROR");
    answerLine();
  }
}

const char* backgroundLabel(CoefKind kind) {
  switch (kind) {
    case CoefKind::kCurvature: return "  (CURVATURE)  ?";
    case CoefKind::kSlope: return "  (SLOPE)  ?";
    default: return "  (BASE LINE)  ?";
  }
}

const char* columnLabel(CoefKind kind) {
  switch (kind) {
    case CoefKind::kAmplitude: return " (AMP. ";
    case CoefKind::kPosition: return "  (POS.";
    default: return "  (WIDTH ";
  }
}

// The title, names and coefficients after a valid header; they stop where the input ends.
void askModel(TmatrixKeyboardRequest& r) {
  std::string line;
  ask(" TITLE OF MATRIX ?");
  if (!readText(line)) return;
  r.title = line;
  const int32_t lines = r.header.v[TmatrixHeader::kLines];
  int k = 0;
  for (const TmatrixSlot& slot : tmatrixSlots(r.header)) {
    ++k;
    const bool background = slot.ordinal == 0;
    const std::string label =
        background ? backgroundLabel(slot.kind) : columnLabel(slot.kind) + io::formatI(slot.ordinal, 2) + ") ?";
    ask(" Parameter name" + io::formatI(k, 3) + label);
    if (!readText(line)) return;
    TmatrixKeyboardRequest::Parameter p{line, {}};
    if (background) {
      p.values.push_back(askBackgroundCoefficient());
    } else {
      ask(io::formatI(lines, 4) + " Number(s):");
      for (int i = 0; i < slot.values; ++i) {
        if (i > 0) answerLine();
        p.values.push_back(readColumnEntry());
      }
    }
    r.parameters.push_back(std::move(p));
  }
  io::writeRecord(out(), " ETM");
}

}  // namespace

void readTmatrixFromKeyboard(bool& failed) {
  io::writeRecord(out(), " Y(es) to proceed:", false);
  const int32_t key = readKey();
  showKey(key);
  if (key != 'Y' && key != 'y') return;

  io::writeRecord(out(), " Type T-matrix");
  static const char* const kQuestions[TmatrixHeader::kItems] = {
      " Number of lorentzians ?",       " Curvature ( 0 or 1 ) ?",          " Slope   (0 or 1 ) ?",
      " Base line (0 OR 1 ) ?",         " Number of ampl. type params ?", " Number of position type params ?",
      " Number of widths ?"};
  TmatrixKeyboardRequest r;
  for (int i = 0; i < TmatrixHeader::kItems; ++i) r.header.v[i] = askHeaderItem(kQuestions[i]);
  if (r.header.valid()) askModel(r);
  r.chosenPath = chosenTmatrixPath;

  const TmatrixKeyboardOutcome outcome = enterTmatrixFromKeyboard(workingSession, r);
  if (outcome.failed) failed = true;
  for (const std::string& text : outcome.messages) message(text);
}

}  // namespace qfv
