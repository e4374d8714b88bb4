// The boxes the picker opens over its listing: name entry, help page, messages.
#include "console/bios.h"
#include "console/file_picker_view.h"
#include "platform/keys.h"

namespace qfv::picker {

namespace {

// Paints modal boxes over the listing and blocks in readKey until the user answers. Each of the
// three box functions holds a local TextWindow over its rows while the box is up, and draws
// directly to the screen. askText loops as an editor; showHelp and showMessage take one key and
// drop it, so that key does not reach the picker's own loop.
constexpr int kBoxLeft = 10, kBoxRight = 69;

struct HelpLine {
  const char* key;
  const char* text;
};
constexpr HelpLine kHelp[] = {
    {"Alt-D", "sort in native DOS order"},
    {"Alt-N", "sort alphabetically by file Name"},
    {"Alt-E", "sort alphabetically by file Extension"},
    {"Alt-S", "sort by file Size"},
    {"Alt-T", "sort by date/Time of file"},
    {"Alt-O", "sort in ascending or descending Order"},
    {"Alt-Z", "toggle long/short box size"},
    {"Alt-C", "change to new drive/directory"},
    {"Alt-B", "backup to parent directory"},
};

}  // namespace

// text is both the starting content and the result. Edits stay in it after Esc, so callers must
// test the return value before using it.
bool askText(std::string_view title, std::string& text, int maxLength) {
  constexpr int kTop = 11, kField = kBoxLeft + 2;
  TextWindow window;
  window.open(kTop, kTop + 2);
  if (static_cast<int>(text.size()) > maxLength) text.resize(static_cast<size_t>(maxLength));
  for (;;) {
    drawBox(kBoxLeft, kTop, kBoxRight, kTop + 2, kBoxFrameAttr, kBoxTextAttr, title, kBoxTitleAttr);
    // One cell more than maxLength leaves the cursor a place behind a full text: with 53
    // characters the field covers columns 12 to 65, inside the frame at 69.
    fillCells(kField, kTop + 1, maxLength + 1, ' ', kFieldAttr);
    putText(kField, kTop + 1, text, kFieldAttr);
    setCursor(kField + static_cast<int>(text.size()), kTop + 1);
    setCursorShape(1);
    const int32_t k = readKey();
    if (k == key::kEsc) return false;
    if (k == key::kEnter) return true;
    if (k == key::kBackspace) {
      if (!text.empty()) text.pop_back();
    } else if (k >= 32 && k <= 254 && k != 127 && static_cast<int>(text.size()) < maxLength) {
      // Other codes, and characters typed into a full field, change nothing; the loop just
      // redraws.
      text.push_back(static_cast<char>(k));
    }
  }
}

std::string currentSettingText(const Settings& settings) {
  static constexpr const char* kKeys[] = {" DOS", " NAME", " EXT", " SIZE", " TIME"};
  // The enum value is the index, so kKeys must keep the order of SortKey: kSize is 3 and gives "
  // SIZE".
  return std::string(" Current: ") + kKeys[static_cast<int>(settings.key)] +
         (settings.descending ? " in DESCENDING order" : " in ASCENDING order") +
         (settings.zoomed ? " (Zoomed) " : " (not zoomed) ");
}

void showHelp(const Settings& settings) {
  constexpr int kTop = 4, kBottom = 18, kLeftCol = 12, kRightCol = 67;
  TextWindow window;
  window.open(kTop, kBottom);
  drawBox(kLeftCol, kTop, kRightCol, kBottom, kBoxFrameAttr, kBoxTextAttr, "  Help  ", kBoxTitleAttr);
  // The nine help lines fill rows 5 to 13, which puts the setting on row 15 and the prompt on 17,
  // just above the frame at 18. A further help line needs a larger kBottom.
  int row = kTop + 1;
  for (const HelpLine& line : kHelp) {
    putText(kLeftCol + 3, row, line.key, kBoxTitleAttr);
    putText(kLeftCol + 11, row, line.text, kBoxTextAttr);
    ++row;
  }
  putText(kLeftCol + 2, row + 1, currentSettingText(settings), kBoxTextAttr, kRightCol - kLeftCol - 3);
  putText(kLeftCol + 2, row + 3, " press any key ... ", kBoxTitleAttr);
  readKey();
}

void showMessage(std::string_view title, std::string_view line) {
  constexpr int kTop = 10, kBottom = 14;
  TextWindow window;
  window.open(kTop, kBottom);
  drawBox(kBoxLeft, kTop, kBoxRight, kBottom, kBoxFrameAttr, kBoxTextAttr, title, kBoxTitleAttr);
  putText(kBoxLeft + 2, kTop + 1, line, kBoxTextAttr, kBoxRight - kBoxLeft - 3);
  putText(kBoxLeft + 2, kTop + 3, " press any key ... ", kBoxTitleAttr);
  readKey();
}

}  // namespace qfv::picker
