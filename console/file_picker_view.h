#pragma once
// The picker's listing window: its settings, its layout, its boxes and its key loop.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/file_picker_parts.h"
#include "console/text_window.h"

namespace qfv::picker {

// Per-call settings; every call starts from these values.
struct Settings {
  bool detailed = true;  // one entry a line with size, date and time; else five a line
  bool zoomed = false;   // long box
  SortKey key = SortKey::kDos;
  bool descending = false;
};

// Colours of the listing window and of the boxes over it.
constexpr uint8_t kFrameAttr = 0x1F, kTextAttr = 0x17, kDirAttr = 0x1E, kBarAttr = 0x70;
constexpr uint8_t kTitleAttr = 0x1E, kKeyAttr = 0x1E;
constexpr uint8_t kBoxFrameAttr = 0x4F, kBoxTitleAttr = 0x4E, kBoxTextAttr = 0x4F, kFieldAttr = 0x0F;

// Window columns in both box sizes; rows of the short and the long box.
constexpr int kLeft = 2, kRight = 77;
constexpr int kShortTop = 3, kShortBottom = 21, kLongTop = 0, kLongBottom = 24;

// Boxes over the listing (each saves and restores what it covers).
// One-line entry of at most maxLength characters starting with text; false on ESC.
bool askText(std::string_view title, std::string& text, int maxLength);
void showHelp(const Settings& settings);
// The help page's line on the settings: " Current:  DOS in ASCENDING order (not zoomed) ".
std::string currentSettingText(const Settings& settings);
void showMessage(std::string_view title, std::string_view line);

// Current directory of a drive when the drive can be used (its root is a directory).
std::optional<std::string> driveCurrentDirectory(int drive);

class Picker {
 public:
  Picker(EntryList& list, TextWindow& window) : list_(list), window_(window) {}
  // Lists start and runs the key loop: status 0 (path set), 1, 2 or 3.
  int16_t run(const DosLocation& start, std::string& path);

 private:
  enum class Change { kListed, kKept, kTooMany };

  // Listing (file_picker_run.cpp).
  Change list(const DosLocation& where, std::string_view highlight, bool atStart);
  Change applyMask(std::string_view mask);
  Change applyDirectoryText(std::string_view text);
  Change enterEntry(int index);
  Change goToParent();
  bool acceptPath(const std::string& text, std::string& path);
  void resort();
  // Returns true when the key ends the picker (status set).
  bool handleKey(int32_t key, int16_t& status, std::string& path);
  void move(int delta);

  // Drawing (file_picker_draw.cpp).
  void draw();
  void showProgress(std::string_view text);
  void drawEntry(int index, int row, int slot, bool highlighted);
  void keepCurrentVisible();
  int boxTop() const { return settings_.zoomed ? kLongTop : kShortTop; }
  int boxBottom() const { return settings_.zoomed ? kLongBottom : kShortBottom; }
  int listRows() const { return boxBottom() - boxTop() - 3; }
  int columns() const { return settings_.detailed ? 1 : 5; }

  EntryList& list_;
  TextWindow& window_;
  DosLocation where_;
  ListingCounts counts_;
  Settings settings_;
  int current_ = 0;
  int topLine_ = 0;
};

}  // namespace qfv::picker
