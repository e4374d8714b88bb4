/*
 * Gives a session its start-up values and menu texts, and computes the display range of a
 * spectrum. initSession replaces the records one by one and builds the menus last through
 * makeMenuText, which setFitMenuItem2 uses again when the T-matrix source changes.
 * computeDisplayRange depends on the fit bounds, so these must be set before it runs.
 */
#include "state/state.h"

#include <algorithm>
#include <cstdio>

namespace qfv {


MenuText makeMenuText(std::string_view visible, int length) {
  if (length < 0) length = static_cast<int>(visible.size());
  // Two length digits and 48 characters fill the 50 of a MenuText.
  if (length > 48) length = 48;
  char digits[12];
  std::snprintf(digits, sizeof digits, "%02d", length);
  std::string s(digits);
  s.append(visible.substr(0, static_cast<size_t>(length)));
  // Pads a text shorter than its length; a longer one was already cut by substr. "F3: FIT MENU"
  // with length 13 is stored as "13F3: FIT MENU ", with one trailing blank.
  s.resize(2 + static_cast<size_t>(length), ' ');
  return MenuText(s);
}

void setFitMenuItem2(MenuTexts& menus, bool keyboard) {
  // Element 1 is the F2 item. The FILE text and its length 19 equal the entry in initMenus, so
  // switching back restores the start-up item.
  menus.items[kFitMenu][1] =
      keyboard ? makeMenuText("F2: T-MX from KEYBOARD", 23) : makeMenuText("F2: T-MX from FILE", 19);
}


namespace {

void initMenus(MenuTexts& menuTexts) {
  struct Item {
    const char* text;
    int length;  // the stored length digits: the visible text and its trailing blanks
  };
  static constexpr const char* kTitles[4] = {
      " MAIN MENU                  QF/VELKAN 3.0", " TRANSFER MENU              QF/VELKAN 3.0",
      " EDITOR MENU                QF/VELKAN 3.0", " FIT MENU                   QF/VELKAN 3.0"};
  // The first two menus list six items; their last four entries have a null text, which the loop
  // below turns into a blank MenuText.
  static constexpr Item kItems[4][10] = {
      {{"F1: TRANSFER MENU", 18}, {"F2: EDITOR MENU", 16}, {"F3: FIT MENU", 13},
       {"F4: ACQUISITION MENU", 21}, {"F5: OPTIONS MENU", 17}, {"F6: DOS COMMAND", 16}},
      {{"F1: SPECTRUM from FILE", 23}, {"F2: SPECTRUM via COM", 21}, {"F3: SAVE SPECTRUM", 18},
       {"F4: SAVE FITTED CURVE", 22}, {"F5: SAVE CURRENT STATUS", 24}, {"F6: RESTORE LAST STATUS", 24}},
      {{"F1: DISPLAY SPECTRUM", 21}, {"F2: SPECTRUM TITLE", 18}, {"F3: OVERFLOW CORRECTION", 24},
       {"F4: SPECTRUM INTERVAL ZEROed", 29}, {"F5: FOLD SPECTRUM", 18}, {"F6: REVERSE SPECTRUM", 21},
       {"F7: STRIP SPECTRA", 18}, {"F8: CUT OFF END", 16}, {"F9: DIVIDE DOUBLE SPECTRUM", 27},
       {"F0: SAVE SPECTRUM", 18}},
      {{"F1: CALIBRATION", 16}, {"F2: T-MX from FILE", 19}, {"F3: INPUT / DISPLAY PARAMS", 27},
       {"F4: DISPLAY DATA / FIT", 23}, {"F5: START FIT", 14}, {"F6: PRINT PARAMS", 22},
       {"F7: FIT BOUNDS", 20}, {"F8: DISPLAY T-MX", 17}, {"F9: SAVE T-MX", 14}, {"F0: OPTIONS MENU", 17}}};
  for (int m = 0; m < 4; ++m) {
    menuTexts.titles[m] = makeMenuText(kTitles[m], 46);
    for (int i = 0; i < 10; ++i)
      menuTexts.items[m][i] = kItems[m][i].text ? makeMenuText(kItems[m][i].text, kItems[m][i].length) : MenuText();
  }
  // Has to agree with the number of filled entries in each row of kItems.
  menuTexts.itemCounts = {6, 6, 10, 10};
}

}  // namespace

void initSession(Session& s) {
  s.spectrum = SpectrumData{};
  s.spectrum.title = Title();
  s.spectrum.channelCount = 512;
  s.spectrum.fileName = "SP.ASC";
  s.calibration = Calibration{};
  s.calibration.calFactor = 1.0f;
  s.calibration.calCentre = 0.0f;
  s.flags = StateFlags{};
  s.flags.linearScale = true;
  s.profile = Profile{};
  s.profile.tmatrixFileName = FileName();
  s.consoleUnits = ConsoleUnits{};
  s.fitModel = FitModel{};
  s.fitResult = FitResult{};
  for (int i = 0; i < kMaxParams; ++i) {
    s.fitResult.paramValues[i] = 1.0E-11f;
    // Parameter numbers are 1-based and start in natural order: element 0 holds 1, element 122
    // holds 123.
    s.fitResult.paramIndex[i] = i + 1;
  }
  s.plotState = PlotState{};
  s.acquisition = AcquisitionExchange{};
  s.acquisition.exchangeName = "SP.ASC";
  s.fileNameParts = FileNameParts{};
  initMenus(s.menuTexts);
}


void computeDisplayRange(SpectrumData& spectrum) {
  // The least positive count and the greatest above 0 are the same in any order of the
  // channels (a NaN is neither), so they are taken in lanes, eight channels a step, then the
  // lanes'. Four lanes a vector, the widest every x86-64 compares and selects in: a wider
  // vector is taken apart into branches a lane in the build for any x86-64.
  typedef float Lanes __attribute__((vector_size(16)));
  // Permits loading four floats from any channel: aligned(4) because a block may start off a
  // 16-byte boundary, may_alias because the memory is a float array.
  typedef float LanesUnaligned __attribute__((vector_size(16), aligned(4), may_alias));
  constexpr int kLanes = 4;
  // Bounds outside the array are pulled in to 1 and 1024, as channel i is read from counts[i - 1].
  const int first = std::max(spectrum.fitFirst, 1);
  const int last = std::min(spectrum.fitLast, kMaxChannels);
  const float* counts = spectrum.counts.data();
  Lanes lowest[2] = {Lanes{} + 1.0E9f, Lanes{} + 1.0E9f};
  Lanes highest[2] = {};
  int i = first;
  // Runs only while a whole block of eight fits. Bounds 6 and 507 give 62 blocks up to channel 501
  // and leave 502 to 507 for the single-channel loop.
  for (; i + 2 * kLanes - 1 <= last; i += 2 * kLanes) {
    for (int v = 0; v < 2; ++v) {
      const Lanes c = *reinterpret_cast<const LanesUnaligned*>(counts + i - 1 + v * kLanes);
      // Selects lane by lane; a comparison with NaN is false, so that lane keeps its earlier
      // value.
      lowest[v] = ((c > 0.0f) & (c < lowest[v])) ? c : lowest[v];
      highest[v] = c > highest[v] ? c : highest[v];
    }
  }
  float mn = 1.0E9f;
  float mx = 0.0f;
  for (int v = 0; v < 2; ++v) {
    for (int lane = 0; lane < kLanes; ++lane) {
      mn = lowest[v][lane] < mn ? lowest[v][lane] : mn;
      mx = highest[v][lane] > mx ? highest[v][lane] : mx;
    }
  }
  // Takes the channels left over, or the whole range when it holds fewer than eight, by the same
  // rules as the lanes.
  for (; i <= last; ++i) {
    const float c = counts[i - 1];
    mn = c > 0.0f && c < mn ? c : mn;
    mx = c > mx ? c : mx;
  }
  float span = mx - mn;
  // Leaves a margin of 5 percent of the span on both sides: counts from 100 to 300 are displayed
  // from 90 to 310.
  spectrum.displayMin = mn - 0.05f * span;
  spectrum.displayMax = mx + 0.05f * span;
}


}  // namespace qfv
