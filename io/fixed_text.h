#pragma once
// Fixed-length, blank-padded text without terminator, as the program's records hold it.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qfv {

template <std::size_t N>
struct FixedText {
  std::array<char, N> c;

  FixedText() { c.fill(' '); }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: texts are assigned from literals

  // Copies s, cut to N characters and padded with blanks.
  void assign(std::string_view s) {
    c.fill(' ');
    for (std::size_t i = 0; i < N && i < s.size(); ++i) c[i] = s[i];
  }
  FixedText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  static constexpr std::size_t size() { return N; }
  std::string_view view() const { return std::string_view(c.data(), N); }
  std::string str() const { return std::string(c.data(), N); }
  // Without trailing blanks.
  std::string trimmed() const {
    std::size_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return std::string(c.data(), n);
  }
  bool blank() const {
    for (char ch : c)
      if (ch != ' ') return false;
    return true;
  }
  char& operator[](std::size_t i) { return c[i]; }
  const char& operator[](std::size_t i) const { return c[i]; }
  bool operator==(const FixedText&) const = default;
};

}  // namespace qfv
