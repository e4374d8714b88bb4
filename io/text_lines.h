#pragma once
// Text split into lines. A line ends at LF; a CR just before that LF, or just before the end
// of the text, is part of the line end. A bare CR inside a line stays in it, as every text
// reader of the DOS program and of the new formats takes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qfv::io {

// The line starting at pos, without its line end; pos moves past the line end (one past the
// text's end after a last line without one). False once pos is at or past the end, so a text
// that ends with a line end has no empty line after it.
bool nextLine(std::string_view text, size_t& pos, std::string_view& line);

// The lines of a text one after another, numbered from 1.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  explicit TextLines(std::string&&) = delete;  // the lines are views of the text

  bool next(std::string_view& line);
  bool next(std::string& line);
  size_t position() const { return pos_; }
  void moveTo(size_t pos) { pos_ = pos; }
  // The number of the line last returned; 0 before the first.
  int32_t lineNumber() const { return lines_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int32_t lines_ = 0;
};

}  // namespace qfv::io
