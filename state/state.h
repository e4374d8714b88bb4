#pragma once
// The working state: one instance of every record, alive for the whole run. Field order
// within each record is the order of the status file.
#include <array>
#include <cstdint>

#include "io/fixed_text.h"

namespace qfv {

constexpr int kMaxChannels = 1024;
constexpr int kMaxLines = 100;
constexpr int kMaxPerKind = 40;
constexpr int kMaxLineTable = 303;
constexpr int kMaxParams = 123;
constexpr int kNormalRows = 124;
constexpr int kNormalColumns = 125;
constexpr int kOptionSlots = 22;

using Title = FixedText<72>;
using FileName = FixedText<64>;
using ParamName = FixedText<20>;
using MenuText = FixedText<50>;

// Arrays below are 0-based in C++; the documents' 1-based index i is element i - 1.
struct SpectrumData {
  std::array<float, kMaxChannels> counts{};
  int32_t channelCount = 512;
  int32_t fitFirst = 0;
  int32_t fitLast = 0;
  float displayMin = 0.0f;
  float displayMax = 0.0f;
  Title title;
  FileName fileName{"SP.ASC"};
  bool intensityMode = false;
};

struct Calibration {
  float calFactor = 1.0f;
  float calCentre = 0.0f;
  float calAmplitude = 0.0f;
  std::array<float, kMaxChannels> velocity{};
};

struct StateFlags {
  bool divided = false;
  bool hasSpectrum = false;
  bool reservedFlag = false;
  bool hasTmatrix = false;
  bool hasParameters = false;
  bool fitDone = false;
  bool calibrated = false;
  bool corrected = false;
  bool folded = false;
  bool linearScale = true;
};

// The numeric options by their number in IACS and in the profile file.
enum class Option : int {
  kInterruptFit = 1,          // 1: ask whether to stop after each iteration
  kRenormalise = 2,           // 1: base line and amplitude renormalised before display and fit
  kIntensityMode = 3,         // 0: amplitude mode, 1: intensity mode
  kSpectrumFormat = 4,        // 0: unformatted, 1: ASCII
  kCommPort = 5,              // default serial port, 1 or 2
  kCommInitByte = 6,          // serial port initialisation byte
  kTransferCodesNdg = 7,      // NDG, NBL1, NBL2 packed two decimal digits each
  kTransferCodesLid = 8,      // LID, EOR, ICR packed two decimal digits each
  kZeroChannel = 9,           // channel whose content a transfer zeroes
  kAcquisitionStartUp = 10,   // 1: start through the acquisition program
  kCorrelationMatrix = 11,    // 1: report the correlation matrix
  kSkipPoints = 12,           // data points to skip in fitting
  kCageControl = 13,          // 1: fit cage control on
  kFitDisplayOff = 14,        // 1: no parameter display during the fit
  kUnlimitedIterations = 15,  // 0: iterations fixed to 15, 1: unlimited
  kReportDevice = 16,         // report device: screen, printers, file
  kCalibrationType = 17,      // 0: linear, 1: sinusoidal
  kTmatrixInput = 18,         // 0: T-matrix from file, 1: from the keyboard
  kGraphicsAdapter = 19,      // 0: CGA, 1: EGA, 2: 640 x 400, 3: Hercules
  kGraphicsColours = 20,      // EGA colour code, one hexadecimal digit a colour
};

struct Profile {
  // IACS(1..20) are iacs[1..20]; element 0 is unused so the option numbers read as written.
  std::array<int32_t, kOptionSlots + 1> iacs{};
  FileName spectrumDir{"A:"};
  FileName tmatrixDir{"C:\\QFV\\TM"};
  FileName tmatrixFileName;
  int32_t& option(int n) { return iacs[n]; }
  int32_t option(int n) const { return iacs[n]; }
  int32_t& option(Option o) { return iacs[static_cast<int>(o)]; }
  int32_t option(Option o) const { return iacs[static_cast<int>(o)]; }
};

struct ConsoleUnits {
  int32_t inputUnit = 0;
  int32_t outputUnit = 0;
};

struct FitModel {
  float curvatureConst = 0.0f;
  int32_t hasCurvature = 0;
  float curvatureCoef = 0.0f;
  float slopeConst = 0.0f;
  int32_t hasSlope = 0;
  float slopeCoef = 0.0f;
  float baseLineConst = 0.0f;
  int32_t hasBaseLine = 0;
  float baseLineCoef = 0.0f;
  int32_t ampParamCount = 0;
  int32_t posParamCount = 0;
  int32_t widthParamCount = 0;
  int32_t lineCount = 0;
  // Entry (line i, parameter j), both 1-based, is element (j - 1) * kMaxLines + (i - 1).
  std::array<float, kMaxLines * kMaxPerKind> widthMatrix{};
  std::array<float, kMaxLines * kMaxPerKind> positionMatrix{};
  std::array<float, kMaxLines * kMaxPerKind> amplitudeMatrix{};
  std::array<float, kMaxLines> widthConst{};
  std::array<float, kMaxLines> positionConst{};
  std::array<float, kMaxLines> amplitudeConst{};
  Title tmatrixTitle;
  std::array<ParamName, kMaxParams> paramNames{};
  int32_t maxLines = kMaxLines;
  int32_t maxPerKind = kMaxPerKind;
  int32_t maxLineTable = kMaxLineTable;
  int32_t maxParams = kMaxParams;

  static constexpr int at(int line, int param) { return (param - 1) * kMaxLines + (line - 1); }
};

struct FitState {
  bool withinLimit = false;
  bool interrupted = false;
  bool converged = false;
  float chiSquareReduced = 0.0f;
  float chiSquare = 0.0f;
  int32_t iterationCount = 0;
  float relChange = 0.0f;
  float chiDrop = 0.0f;
  float sigmaChange = 0.0f;
  int32_t degreesOfFreedom = 0;
  float misfit = 0.0f;
  float misfitError = 0.0f;
};

struct FitResult {
  std::array<float, kMaxLineTable> lineTable{};
  std::array<float, kMaxParams> paramValues{};
  std::array<float, kMaxParams> stepLimits{};
  int32_t freeCount = 0;
  FitState state;
  std::array<int32_t, kMaxParams> paramIndex{};
  std::array<ParamName, kMaxParams> fixedNames{};
  int32_t fixedCount = 0;
  // Column-major, row index fastest: element (r, c), 1-based, is (c - 1) * kNormalRows + r - 1.
  std::array<float, kNormalRows * kNormalColumns> normalMatrix{};

  static constexpr int nm(int row, int column) { return (column - 1) * kNormalRows + (row - 1); }
};

struct PlotState {
  int32_t showVelocityScale = 0;
  int32_t showCountScale = 0;
  int32_t drawFrame = 0;
  int32_t frameLeft = 0;
  int32_t frameRight = 0;
  int32_t frameTop = 0;
  int32_t frameBottom = 0;
  int32_t innerLeft = 0;
  int32_t innerRight = 0;
  int32_t innerTop = 0;
  int32_t innerBottom = 0;
  int32_t countExponent = 0;
  int32_t autoScale = 0;
  int32_t firstChannel = 0;
  int32_t lastChannel = 0;
  float countMin = 0.0f;
  float countMax = 0.0f;
  int32_t plotReserved = 0;
  int16_t colFrame = 0;
  int16_t colScale = 0;
  int16_t colSpectrum = 0;
  int16_t colCursor = 0;
  int16_t colFit = 0;
};

enum MenuId { kMainMenu = 0, kTransferMenu = 1, kEditorMenu = 2, kFitMenu = 3 };

struct MenuTexts {
  // title and items of MAIN, TRANSFER, EDITOR, FIT; each text starts with its two length digits.
  std::array<MenuText, 4> titles;
  std::array<std::array<MenuText, 10>, 4> items;
  std::array<int, 4> itemCounts{6, 6, 10, 10};
};

struct AcquisitionExchange {
  bool acquisitionFlag = false;
  FileName exchangeName{"SP.ASC"};
};

// Result of the file-name splitter, in its storage order.
struct FileNameParts {
  bool hasExtension = false;
  int32_t baseLength = 0;
  int32_t extLength = 0;
  FixedText<3> extension;
  FileName baseName;
  FileName fullName;
};

// The whole working state of one run of the program: one instance of every record. The
// menus work on one session; a batch fit gives each worker its own.
struct Session {
  SpectrumData spectrum;
  Calibration calibration;
  StateFlags flags;
  Profile profile;
  ConsoleUnits consoleUnits;
  FitModel fitModel;
  FitResult fitResult;
  PlotState plotState;
  MenuTexts menuTexts;
  AcquisitionExchange acquisition;
  FileNameParts fileNameParts;
};

// All records zero or blank, then the start-up values (before the profile is loaded).
void initSession(Session& s);
// Recomputes displayMin and displayMax over the fit range.
void computeDisplayRange(SpectrumData& spectrum);


// A menu or status display text: two length digits, then the text padded to that length
// (length -1: the text's own length).
MenuText makeMenuText(std::string_view visible, int length = -1);
// FIT menu item 2 as option 18 chooses it.
void setFitMenuItem2(MenuTexts& menus, bool keyboard);

}  // namespace qfv
