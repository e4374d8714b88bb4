// Typing a fit model at the keyboard: the same model and working copy as a file gives.
#include <string>

#include "console/bios.h"
#include "dos/open_file.h"
#include "console/widgets.h"
#include "dialogs/tmatrix_reader_dialog.h"
#include "fit/tmatrix_reader.h"
#include "io/format.h"
#include "io/unit.h"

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

}  // namespace

void readTmatrixFromKeyboard(bool& failed) {
  io::writeRecord(out(), " Y(es) to proceed:", false);
  const int32_t key = readKey();
  showKey(key);
  if (key != 'Y' && key != 'y') return;

  flags.hasTmatrix = false;
  io::writeRecord(out(), " Type T-matrix");
  bool copyFailed = false;
  openInDirectory(FileName(), FileName(kWorkingCopyName), copyFailed, 3, "FORMATTED", "UNKNOWN");

  static const char* const kQuestions[TmatrixHeader::kItems] = {
      " Number of lorentzians ?",       " Curvature ( 0 or 1 ) ?",          " Slope   (0 or 1 ) ?",
      " Base line (0 OR 1 ) ?",         " Number of ampl. type params ?", " Number of position type params ?",
      " Number of widths ?"};
  TmatrixRead r;
  TmatrixHeader h;
  for (int i = 0; i < TmatrixHeader::kItems; ++i) h.v[i] = askHeaderItem(kQuestions[i]);
  for (int32_t item : h.v) r.copy.push_back(copyInteger(item));
  if (!h.valid()) {
    r.status = TmatrixReadStatus::kBadInput;
    finishTmatrixRead(r, false, failed);
    return;
  }
  FitModel& model = fitModel;
  h.storeInto(model);

  std::string line;
  ask(" TITLE OF MATRIX ?");
  if (!readText(line)) {
    r.status = TmatrixReadStatus::kFormatError;
    finishTmatrixRead(r, false, failed);
    return;
  }
  model.tmatrixTitle = line;
  r.copy.push_back(model.tmatrixTitle.str());
  resetConstantParts(model, calibration.calCentre);

  const float s = calibration.calFactor;
  const bool intensity = spectrum.intensityMode;
  int k = 0;
  // Reads the name of parameter k (1-based) into the model and the copy; false on a read error.
  auto readName = [&](const std::string& question) {
    ask(question);
    if (!readText(line)) return false;
    model.paramNames[k - 1] = line;
    r.copy.push_back(model.paramNames[k - 1].str());
    return true;
  };
  struct Background {
    int32_t flag;
    float& coef;
    CoefKind kind;
    const char* label;
  };
  const Background backgrounds[] = {
      {model.hasCurvature, model.curvatureCoef, CoefKind::kCurvature, "  (CURVATURE)  ?"},
      {model.hasSlope, model.slopeCoef, CoefKind::kSlope, "  (SLOPE)  ?"},
      {model.hasBaseLine, model.baseLineCoef, CoefKind::kBaseLine, "  (BASE LINE)  ?"}};
  for (const Background& b : backgrounds) {
    if (b.flag != 1) continue;
    ++k;
    if (!readName(" Parameter name" + io::formatI(k, 3) + b.label)) {
      r.status = TmatrixReadStatus::kFormatError;
      finishTmatrixRead(r, false, failed);
      return;
    }
    const float x = askBackgroundCoefficient();
    r.copy.push_back(copyCoefficient(x));
    b.coef = toChannelUnits(b.kind, x, s, intensity);
  }
  fitResult.freeCount = h.paramCount();

  struct Kind {
    int32_t count;
    float* matrix;
    CoefKind kind;
    const char* label;
  };
  const Kind kinds[] = {{model.ampParamCount, model.amplitudeMatrix.data(), CoefKind::kAmplitude, " (AMP. "},
                        {model.posParamCount, model.positionMatrix.data(), CoefKind::kPosition, "  (POS."},
                        {model.widthParamCount, model.widthMatrix.data(), CoefKind::kWidth, "  (WIDTH "}};
  for (const Kind& kind : kinds) {
    for (int j = 1; j <= kind.count; ++j) {
      ++k;
      if (!readName(" Parameter name" + io::formatI(k, 3) + kind.label + io::formatI(j, 2) + ") ?")) {
        r.status = TmatrixReadStatus::kFormatError;
        finishTmatrixRead(r, false, failed);
        return;
      }
      ask(io::formatI(model.lineCount, 4) + " Number(s):");
      float* column = kind.matrix + FitModel::at(1, j);
      for (int i = 0; i < model.lineCount; ++i) {
        if (i > 0) answerLine();
        column[i] = readColumnEntry();
        r.copy.push_back(copyCoefficient(column[i]));
      }
      for (int i = 0; i < model.lineCount; ++i) column[i] = toChannelUnits(kind.kind, column[i], s, intensity);
    }
  }

  io::writeRecord(out(), " ETM");
  r.copy.emplace_back(kCopyEndMarker);
  finishTmatrixRead(r, false, failed);
}

}  // namespace qfv
