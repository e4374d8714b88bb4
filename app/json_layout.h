#pragma once
// A JSON value written straight into a text in the layout the JSON library's indented dump
// gives (two spaces a level, "key": value), without building the value first: the library's
// own writer gives each scalar its characters (number forms, escapes).
#include <string>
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
  // A double, null when it is not finite.
  void number(double v) { scalar(std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr)); }
  void null() { out_ += "null"; }

 private:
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
