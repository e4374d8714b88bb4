#pragma once
// The numbers of a text spectrum, a row a line: comment lines (# or ;), header lines before
// the numbers, blanks, tabs and commas between them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qfv::formats {

struct TextRow {
  size_t line = 0;   // from 1
  size_t first = 0;  // its first number in TextRows::values
  size_t count = 0;  // how many numbers it holds
};
struct TextRows {
  std::vector<std::string_view> headers;  // the lines before the first row that are not numbers
  std::vector<TextRow> rows;
  std::vector<float> values;  // every row's numbers, one row after another
  float value(const TextRow& row, size_t k) const { return values[row.first + k]; }
  size_t commentLines = 0;
  std::string_view firstComment;  // the text of the first comment line, after its mark
  // The first line after the rows began that is not all numbers (0: none), and its first word
  // that is not a number.
  size_t badLine = 0;
  std::string badWord;
  bool tooManyRows = false;  // more than the limit: reading stopped there
};

// A number as a text spectrum writes it (sign, digits, point, exponent), within single precision.
bool readTextNumber(std::string_view word, float& value);
// The rows of a text file, up to maxRows (one more sets tooManyRows); with firstRowOnly, the
// lines up to the first row and that row.
TextRows readTextRows(std::string_view bytes, size_t maxRows, bool firstRowOnly = false);
// The lines that hold anything but blanks.
size_t filledLines(std::string_view bytes);
// The file holds bytes no text spectrum has (a NUL).
bool looksBinary(std::string_view bytes);
// The words of a line that the separators part.
std::vector<std::string_view> wordsOf(std::string_view line);
// A line without the blanks at either end.
std::string_view trimmedLine(std::string_view line);
// A word as an error message shows it: at most 20 characters, printable ASCII only.
std::string shownWord(std::string_view word);

}  // namespace qfv::formats
