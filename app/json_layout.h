#pragma once
// A JSON value written straight into a text in the layout the JSON library's indented dump
// gives (two spaces a level, "key": value), without building the value first: the library's
// own writer gives each scalar its characters (number forms, escapes); numbers, booleans and
// plain ASCII text take the characters it would give without a value made for them.
#include <charconv>
#include <cmath>
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qfv::batch {

class JsonLayout {
 public:
  // Writes into out; the outermost value starts at the given indentation (its first line not
  // indented).
  JsonLayout(std::string& out, unsigned indent)
      : out_(out), writer_(nlohmann::detail::output_adapter<char>(out), ' ',
                           nlohmann::ordered_json::error_handler_t::replace), indent_(indent) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // The next member of the object open (its key plain ASCII), or the next element of the array open.
  void key(const char* name) {
    next();
    out_ += '"';
    out_ += name;
    out_ += "\": ";
  }
  void item() { next(); }
  // The next member of the object open, its key any text.
  void key(const std::string& name) {
    next();
    scalar(name);
    out_ += ": ";
  }
  // A value the library lays out in place: a scalar, or a whole object or array.
  void scalar(const nlohmann::ordered_json& v) { writer_.dump(v, true, false, 2, indent_); }
  void scalar(bool v) { out_ += v ? "true" : "false"; }
  template <std::integral T>
  void scalar(T v) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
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
    char digits[64];
    out_.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, v));
  }
  void null() { out_ += "null"; }

 private:
  // A string as the library writes it: printable ASCII without quote or backslash stands as
  // it is; anything else (escapes, UTF-8 checked and replaced) goes through its writer.
  void text(std::string_view v) {
    for (const char c : v) {
      if (c < 0x20 || c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
        scalar(nlohmann::ordered_json(std::string(v)));
        return;
      }
    }
    out_ += '"';
    out_ += v;
    out_ += '"';
  }

  void open(char c) {
    out_ += c;
    empty_.push_back(true);
    indent_ += 2;
  }
  void close(char c) {
    indent_ -= 2;
    if (!empty_.back()) {
      out_ += '\n';
      out_.append(indent_, ' ');
    }
    empty_.pop_back();
    out_ += c;
  }
  void next() {
    out_ += empty_.back() ? "\n" : ",\n";
    empty_.back() = false;
    out_.append(indent_, ' ');
  }

  std::string& out_;
  nlohmann::detail::serializer<nlohmann::ordered_json> writer_;
  unsigned indent_;
  std::vector<bool> empty_;  // of each value open: nothing in it yet
};

}  // namespace qfv::batch
