#pragma once
// Pieces the T-matrix reader, the writer and the model rebuild share: line sources, the
// text-line reader, the header, the unit conversions and the records of the working copy.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/state.h"

namespace qfv {

// The normalised copy of the last model read, in the current directory.
inline constexpr std::string_view kWorkingCopyName = "%@%.TMX";
inline constexpr std::string_view kCopyEndMarker = "ETM ";
// Each read of a text line takes at most this many characters.
inline constexpr size_t kTextLineLength = 80;

// Lines of a T-matrix, one per call; false at the end or on a read error.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool next(std::string& line) = 0;
  // The next record read as a fixed-point field (readFixedField); a source that read its
  // records once already may answer from what it read.
  virtual bool nextField(size_t width, int decimals, float& value);
};

// The records of a connected unit.
class UnitLines : public LineSource {
 public:
  explicit UnitLines(int unit) : unit_(unit) {}
  bool next(std::string& line) override;

 private:
  int unit_;
};

// Lines of a text held in memory, ended by CR LF or LF; the last one may lack its end.
class BufferLines : public LineSource {
 public:
  explicit BufferLines(std::string_view text) : text_(text) {}
  // The text is not copied: it must outlive the source.
  explicit BufferLines(std::string&&) = delete;
  bool next(std::string& line) override;
  // Lines handed out so far (the number of the last one), and whether a line was asked for
  // after the last.
  int32_t lineNumber() const { return lines_; }
  bool exhausted() const { return exhausted_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int32_t lines_ = 0;
  bool exhausted_ = false;
};

// The seven header items in file order.
struct TmatrixHeader {
  enum Item { kLines, kCurvature, kSlope, kBaseLine, kAmplitudes, kPositions, kWidths, kItems };
  std::array<int32_t, kItems> v{};

  bool valid() const;
  int32_t paramCount() const;
  void storeInto(FitModel& model) const;
  static TmatrixHeader of(const FitModel& model);
};

// A header number truncated toward zero; values beyond the integer range are clamped (and
// so fail the range check).
int32_t headerInteger(float value);

// The text-line reader: skips lines beginning with ";", keeps the text before the first ";"
// of the line taken. False at the end of the input.
bool readTextLine(LineSource& in, std::string& text);
template <size_t N>
bool readTextLine(LineSource& in, FixedText<N>& dest) {
  std::string text;
  if (!readTextLine(in, text)) return false;
  dest.assign(text);
  return true;
}

// The first 4 characters of a line, blank padded, as the end marker is compared.
std::string endMarkerField(std::string_view line);

// Coefficients convert between velocity units (files, keyboard) and channel units (memory).
enum class CoefKind { kCurvature, kSlope, kBaseLine, kAmplitude, kPosition, kWidth };
float toChannelUnits(CoefKind kind, float value, float calFactor, bool intensityMode);
float toVelocityUnits(CoefKind kind, float value, float calFactor, bool intensityMode);

// Records of the working copy.
std::string copyInteger(int32_t value);
std::string copyCoefficient(float value);
// True when the copy can hold the coefficient in its fixed-point field.
bool fitsCopy(float value);

// A fixed-point input field of the given width (Fw.d on input): blanks ignored, an optional
// sign, digits with an optional point (without one the last d digits are decimals) and an
// optional exponent. An all-blank field is 0. False when the field holds anything else.
bool readFixedField(std::string_view record, size_t width, int decimals, float& value);

}  // namespace qfv
