#pragma once
// A JSON value written straight into a text in the layout the JSON library's indented dump
// gives (two spaces a level, "key": value), without building the value first: the library's
// own writer gives each scalar its characters (number forms, escapes); numbers, booleans and
// plain ASCII text take the characters it would give without a value made for them.
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qfv::batch {

class JsonLayout {
 public:
  // Writes into out, whole once finish() is called (or the layout ends); the outermost value
  // starts at the given indentation (its first line not indented).
  JsonLayout(std::string& out, unsigned indent)
      : out_(out), writer_(nlohmann::detail::output_adapter<char>(out), ' ',
                           nlohmann::ordered_json::error_handler_t::replace), indent_(indent) {}
  JsonLayout(const JsonLayout&) = delete;
  JsonLayout& operator=(const JsonLayout&) = delete;
  ~JsonLayout() { finish(); }

  // Puts what is written so far into the text.
  void finish() {
    out_.append(buffer_, static_cast<size_t>(at_ - buffer_));
    at_ = buffer_;
  }

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // The next member of the object open (its key plain ASCII), or the next element of the array open.
  template <size_t N>
  void key(const char (&name)[N]) {
    next();
    room(N + 3);
    *at_++ = '"';
    std::memcpy(at_, name, N - 1);
    at_ += N - 1;
    std::memcpy(at_, "\": ", 3);
    at_ += 3;
  }
  void item() { next(); }
  // The next member of the object open, its key any text.
  void key(const std::string& name) {
    next();
    scalar(name);
    put(": ");
  }
  // A value the library lays out in place: a scalar, or a whole object or array.
  void scalar(const nlohmann::ordered_json& v) {
    finish();
    writer_.dump(v, true, false, 2, indent_);
  }
  void scalar(bool v) { put(v ? std::string_view("true") : std::string_view("false")); }
  template <std::integral T>
  void scalar(T v) {
    room(24);
    at_ = std::to_chars(at_, at_ + 24, v).ptr;
  }
  template <std::floating_point T>
  void scalar(T v) {
    number(static_cast<double>(v));
  }
  void scalar(const std::string& v) { text(v); }
  void scalar(const char* v) { text(v); }
  // A double, null when it is not finite: the library's own shortest form, written as its
  // serializer writes it.
  void number(double v) {
    if (!std::isfinite(v)) {
      null();
      return;
    }
    // An entry gives many values twice (a symmetric matrix, errors scaled or not): the text of
    // a double is made once and copied for the same bits.
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    Known& known = known_[(bits ^ (bits >> 29) ^ (bits >> 47)) % kKnown];
    room(64);
    if (known.length > 0 && known.bits == bits) {
      std::memcpy(at_, known.text, known.length);
      at_ += known.length;
      return;
    }
    char* const start = at_;
    at_ = nlohmann::detail::to_chars(at_, at_ + 64, v);
    const size_t length = static_cast<size_t>(at_ - start);
    if (length <= sizeof known.text) {
      known.bits = bits;
      known.length = static_cast<unsigned char>(length);
      std::memcpy(known.text, start, length);
    }
  }
  void null() { put("null"); }

 private:
  static constexpr size_t kBufferBytes = 8192;

  // At least n free bytes in the buffer (n at most its size).
  void room(size_t n) {
    if (static_cast<size_t>(buffer_ + kBufferBytes - at_) < n) finish();
  }
  void put(std::string_view s) {
    if (s.size() > kBufferBytes / 2) {
      finish();
      out_.append(s);
      return;
    }
    room(s.size());
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  void spaces(size_t n) {
    while (n > 0) {
      const size_t part = std::min(n, kBufferBytes / 2);
      room(part);
      std::memset(at_, ' ', part);
      at_ += part;
      n -= part;
    }
  }

  // A string as the library writes it: printable ASCII without quote or backslash stands as
  // it is; anything else (escapes, UTF-8 checked and replaced) goes through its writer.
  void text(std::string_view v) {
    for (const char c : v) {
      if (c < 0x20 || c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
        scalar(nlohmann::ordered_json(std::string(v)));
        return;
      }
    }
    put("\"");
    put(v);
    put("\"");
  }

  void open(char c) {
    put(std::string_view(&c, 1));
    empty_.push_back(true);
    indent_ += 2;
  }
  void close(char c) {
    indent_ -= 2;
    if (!empty_.back()) {
      put("\n");
      spaces(indent_);
    }
    empty_.pop_back();
    put(std::string_view(&c, 1));
  }
  void next() {
    put(empty_.back() ? std::string_view("\n") : std::string_view(",\n"));
    empty_.back() = false;
    spaces(indent_);
  }

  std::string& out_;
  nlohmann::detail::serializer<nlohmann::ordered_json> writer_;
  unsigned indent_;
  std::vector<bool> empty_;  // of each value open: nothing in it yet
  static constexpr size_t kKnown = 61;
  struct Known {
    uint64_t bits = 0;
    unsigned char length = 0;  // 0: none yet
    char text[31];
  };
  Known known_[kKnown];
  char buffer_[kBufferBytes];
  char* at_ = buffer_;
};

}  // namespace qfv::batch
