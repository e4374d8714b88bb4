#include "fit/sites/toml_depth.h"

#include <vector>

namespace qfv::sites {

namespace {

// A scanner that knows only what changes the nesting: strings and comments (skipped), keys and
// their dots, headers, and the brackets and braces of values.
class DepthScanner {
 public:
  DepthScanner(std::string_view text, int maxDepth) : t_(text), max_(maxDepth) {}

  TomlDepth run() {
    startLine();
    while (i_ < t_.size() && result_.line == 0) step();
    return result_;
  }

 private:
  struct Open {
    char bracket;
    int keyParts;  // the parts of the key the bracket's value belongs to
  };

  void startLine() {
    if (!open_.empty()) return;
    inKey_ = true;
    keyParts_ = 0;
    header_ = false;
  }

  int depthNow() const { return headerParts_ + openParts_ + static_cast<int>(open_.size()) + keyParts_; }

  void note() {
    const int d = depthNow();
    if (d > result_.depth) result_.depth = d;
    if (d > max_ && result_.line == 0) result_.line = line_;
  }

  void newline() {
    ++line_;
    ++i_;
    startLine();
  }

  void skipComment() {
    while (i_ < t_.size() && t_[i_] != '\n') ++i_;
  }

  void skipString() {
    const char q = t_[i_];
    const bool triple = t_.substr(i_, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''");
    i_ += triple ? 3 : 1;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '\\' && q == '"') {
        i_ += 2;
        continue;
      }
      if (c == '\n') {
        if (!triple) return;  // an unended string: the parser says so
        ++line_;
      }
      if (c == q && (!triple || t_.substr(i_, 3) == std::string_view(q == '"' ? "\"\"\"" : "'''"))) {
        i_ += triple ? 3 : 1;
        return;
      }
      ++i_;
    }
  }

  void keyPart() {
    if (keyParts_ == 0) {
      keyParts_ = 1;
      note();
    }
  }

  void step() {
    const char c = t_[i_];
    if (c == '\n') return newline();
    if (c == ' ' || c == '\t' || c == '\r') return void(++i_);
    if (c == '#') return skipComment();
    if (inKey_) return keyStep(c);
    valueStep(c);
  }

  void keyStep(char c) {
    if (c == '[' && open_.empty() && keyParts_ == 0 && !header_) {
      header_ = true;
      headerParts_ = 0;
      openParts_ = 0;
      ++i_;
      arrayHeader_ = i_ < t_.size() && t_[i_] == '[';
      if (arrayHeader_) ++i_;
      return;
    }
    if (c == '"' || c == '\'') {
      keyPart();
      return skipString();
    }
    ++i_;
    if (c == '.') {
      ++keyParts_;
      note();
    } else if (c == ']' && header_) {
      headerParts_ = keyParts_ + (arrayHeader_ ? 1 : 0);  // an array of tables is one level more
      keyParts_ = 0;
      note();
      header_ = false;
      inKey_ = false;  // the rest of the header line is its closing bracket or a comment
    } else if (c == '=') {
      inKey_ = false;
    } else if (c == '}' && !open_.empty()) {
      close();
    } else {
      keyPart();
    }
  }

  void valueStep(char c) {
    if (c == '"' || c == '\'') return skipString();
    ++i_;
    if (c == '[' || c == '{') {
      open_.push_back({c, keyParts_});
      openParts_ += keyParts_;
      keyParts_ = 0;
      note();
      if (c == '{') inKey_ = true;
    } else if (c == ']' || c == '}') {
      close();
    } else if (c == ',' && !open_.empty() && open_.back().bracket == '{') {
      inKey_ = true;
      keyParts_ = 0;
    }
  }

  void close() {
    if (open_.empty()) return;
    keyParts_ = open_.back().keyParts;
    openParts_ -= keyParts_;
    open_.pop_back();
    inKey_ = false;
  }

  std::string_view t_;
  int max_;
  size_t i_ = 0;
  int line_ = 1;
  bool inKey_ = true;
  bool header_ = false;
  bool arrayHeader_ = false;
  int keyParts_ = 0;
  int headerParts_ = 0;
  int openParts_ = 0;
  std::vector<Open> open_;
  TomlDepth result_;
};

}  // namespace

TomlDepth scanTomlDepth(std::string_view text, int maxDepth) { return DepthScanner(text, maxDepth).run(); }

std::string tomlTooDeep(std::string_view text, int& line) {
  const TomlDepth d = scanTomlDepth(text);
  if (d.line == 0) return {};
  line = d.line;
  return "nested more than " + std::to_string(kMaxTomlDepth) +
         " levels deep (tables, dotted keys, arrays and inline tables together)";
}

}  // namespace qfv::sites
