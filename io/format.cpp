/*
 * Turns an edit-descriptor format and a list of values into text records and sends them to a unit.
 * Parser builds a tree of Node entries from the format; Writer walks that tree, taking one item
 * for each data descriptor and passing it through field to the single-field routines.
 * formatRecords repeats the walk while items remain, and writeFormatted hands the records to the
 * unit layer. Bad format text raises no error: unknown characters are dropped, and limits on
 * counts, nesting and steps cut the work short.
 */
#include "io/format.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "io/format_fields.h"
#include "io/unit.h"

namespace qfv::io {

namespace {

// Caps that keep a malformed format from asking for unbounded work or memory.
constexpr int kMaxCount = 100000;
constexpr size_t kMaxOutput = size_t{1} << 22;
constexpr long kMaxSteps = 1000000;
// Bounds the recursion of parseList, and with it that of hasData and Writer::run, which descend
// the same tree.
constexpr int kMaxDepth = 32;

// One format entry. For data, w and d are width and decimals, and m is the minimum digit count of
// Iw.m; for kSkip, w is the number of blanks; children belongs to kGroup. The value -1 keeps a
// missing number apart from a written 0.
struct Node {
  enum class Type { kData, kLiteral, kSkip, kSlash, kColon, kGroup };
  Type type = Type::kLiteral;
  char code = 0;  // I F E D G A L for data
  int repeat = 1;
  int w = -1;  // -1: not given
  int d = -1;
  int m = -1;
  std::string text;
  std::vector<Node> children;
};

// Recursive-descent reader over s_, a view, so the format text must outlive the parser. Nested
// parseList calls share i_, which is how the caller of a group resumes just after its closing
// parenthesis.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // The outer parentheses are optional: without them the list is the whole format.
  std::vector<Node> parseAll() { return parseList(); }

 private:
  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;

  bool atEnd() const { return i_ >= s_.size(); }
  // The null character at the end matches no descriptor, so callers can test peek without asking
  // atEnd first.
  char peek() const { return atEnd() ? '\0' : s_[i_]; }
  char peekUpper() const { return static_cast<char>(std::toupper(static_cast<unsigned char>(peek()))); }
  void skipBlanks() {
    while (!atEnd() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  // A run of digits (blanks inside allowed, as Fortran ignores them), or -1 when none.
  int number() {
    skipBlanks();
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return -1;
    long v = 0;
    while (!atEnd() && (std::isdigit(static_cast<unsigned char>(peek())) || peek() == ' ')) {
      // Capping at each digit keeps v * 10 from overflowing on a long run. Since blanks are passed
      // over, "1 0X" counts ten, and "I5 3X" without a comma reads a width of 53.
      if (peek() != ' ') v = std::min<long>(v * 10 + (peek() - '0'), kMaxCount);
      ++i_;
    }
    return static_cast<int>(v);
  }

  // Ends at a closing parenthesis, which it consumes, or at the end of the text, so an unclosed
  // group is accepted. At the outermost level a stray ")" ends the format and the rest is ignored.
  std::vector<Node> parseList() {
    std::vector<Node> list;
    for (;;) {
      skipBlanks();
      while (peek() == ',' || peek() == ' ') ++i_;
      if (atEnd()) return list;
      if (peek() == ')') {
        ++i_;
        return list;
      }
      size_t before = i_;
      parseItem(list);
      if (i_ == before) ++i_;  // an unknown character is skipped
    }
  }

  // Reads an optional count and one descriptor, adding at most one node. A count before an unknown
  // letter is dropped, and the letter itself is handled on the next call.
  void parseItem(std::vector<Node>& list) {
    bool minus = false;
    if (peek() == '-' || peek() == '+') {
      minus = true;  // only a scale factor can be signed
      ++i_;
    }
    int count = number();
    skipBlanks();
    char c = peekUpper();
    Node n;
    n.repeat = count > 0 ? count : 1;
    // The sign and count are already consumed here, so "-3X" goes on as a plain X, one blank.
    if (minus && c != 'P') return;
    switch (c) {
      case '(':
        ++i_;
        if (depth_ >= kMaxDepth) return;
        n.type = Node::Type::kGroup;
        ++depth_;
        n.children = parseList();
        --depth_;
        list.push_back(std::move(n));
        return;
      case '\'':
      case '"':
        n.type = Node::Type::kLiteral;
        n.text = quoted(c);
        list.push_back(std::move(n));
        return;
      case 'H':
        ++i_;
        if (count > 0) {
          n.type = Node::Type::kLiteral;
          // Characters after H are taken raw, commas and quotes included; the length is cut to
          // what the text still holds, so 9Habc yields abc.
          size_t len = std::min(static_cast<size_t>(count), s_.size() - i_);
          n.text = std::string(s_.substr(i_, len));
          i_ += len;
          list.push_back(std::move(n));
        }
        return;
      case 'X':
        ++i_;
        n.type = Node::Type::kSkip;
        // Here the count is the width, not a repeat: 3X is a single node of three blanks, X alone
        // means one and 0X none.
        n.w = count >= 0 ? count : 1;
        n.repeat = 1;
        list.push_back(std::move(n));
        return;
      case '/':
        ++i_;
        n.type = Node::Type::kSlash;
        list.push_back(std::move(n));
        return;
      case ':':
        ++i_;
        n.type = Node::Type::kColon;
        list.push_back(std::move(n));
        return;
      case 'P':  // scale factors are not used by the program's formats
        ++i_;
        return;
      case 'T':
        ++i_;
        if (peekUpper() == 'R') {
          ++i_;
          n.type = Node::Type::kSkip;
          n.w = std::max(number(), 0);
          list.push_back(std::move(n));
        } else {
          if (peekUpper() == 'L') ++i_;
          number();
        }
        return;
      case 'B':  // BN, BZ
        ++i_;
        if (peekUpper() == 'N' || peekUpper() == 'Z') ++i_;
        return;
      case 'S':  // S, SP, SS
        ++i_;
        if (peekUpper() == 'P' || peekUpper() == 'S') ++i_;
        return;
      case 'I':
      case 'F':
      case 'E':
      case 'D':
      case 'G':
      case 'A':
      case 'L':
        ++i_;
        n.type = Node::Type::kData;
        n.code = c;
        n.w = number();
        skipBlanks();
        if (peek() == '.') {
          ++i_;
          int v = number();
          // The number after the point is a minimum digit count for I, so I5.3 shows 7 as "  007";
          // otherwise it is kept as decimals.
          if (c == 'I') n.m = v; else n.d = v;
          // An exponent width (E14.8E2) is accepted; exponents keep two digits.
          if ((c == 'E' || c == 'D' || c == 'G') && peekUpper() == 'E' && i_ + 1 < s_.size() &&
              std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))) {
            ++i_;
            number();
          }
        }
        list.push_back(std::move(n));
        return;
      default:
        return;
    }
  }

  // Called on the opening quote; leaves i_ after the closing one. 'it''s' gives it's, and an
  // unclosed literal runs to the end of the format.
  std::string quoted(char q) {
    ++i_;
    std::string text;
    while (!atEnd()) {
      char ch = s_[i_++];
      if (ch == q) {
        if (peek() == q) {  // a doubled quote stands for itself
          text.push_back(q);
          ++i_;
          continue;
        }
        return text;
      }
      text.push_back(ch);
    }
    return text;
  }
};

// Asked before a format is repeated: a pass without a data descriptor takes no item, so repeating
// it would bring the end no nearer.
bool hasData(const std::vector<Node>& list) {
  for (const Node& n : list) {
    if (n.type == Node::Type::kData) return true;
    if (n.type == Node::Type::kGroup && hasData(n.children)) return true;
  }
  return false;
}

// Seven significant digits hide the tail a float shows once widened to double: 0.1f gives 0.1.
std::string shortReal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// An item under a descriptor of another kind is shown in the nearest sensible form.
std::string field(const Node& n, const FormatItem& item) {
  using Kind = FormatItem::Kind;
  int w = n.w;
  switch (n.code) {
    case 'I':
      if (item.kind == Kind::kInt) return detail::fieldI(item.i, std::max(w, 0), std::max(n.m, 0));
      if (item.kind == Kind::kReal) {
        double r = std::round(static_cast<double>(item.r));
        // The cast below is undefined outside the range of int64_t, which ends near 9.22e18, so
        // larger and non-finite values become asterisks.
        if (!std::isfinite(r) || std::fabs(r) > 9.2e18) return detail::stars(w);
        return detail::fieldI(static_cast<int64_t>(r), std::max(w, 0), std::max(n.m, 0));
      }
      return formatA(item.t, w);
    case 'F':
    case 'E':
    case 'D':
    case 'G': {
      if (item.kind == Kind::kText) return formatA(item.t, w);
      if (n.code == 'G' && item.kind == Kind::kInt) return detail::fieldI(item.i, std::max(w, 0));
      double v = item.kind == Kind::kInt ? static_cast<double>(item.i) : static_cast<double>(item.r);
      int ww = std::max(w, 0);
      int d = std::max(n.d, 0);
      if (n.code == 'F') return detail::fieldF(v, ww, d);
      if (n.code == 'G') return detail::fieldG(v, ww, d);
      return detail::fieldE(v, ww, d, n.code);
    }
    case 'L':
      if (item.kind == Kind::kText) return formatA(item.t, w);
      return detail::fieldL(item.kind == Kind::kInt ? item.i != 0 : item.r != 0.0f, std::max(w, 0));
    default:  // 'A'
      if (item.kind == Kind::kText) return formatA(item.t, w);
      if (item.kind == Kind::kInt) return formatA(std::to_string(item.i), w);
      return formatA(shortReal(item.r), w);
  }
}

// Walks the tree and collects records. next_, steps_ and output_ carry over between runs, so a
// repeated format goes on with the following item under the same limits. items_ is a reference, so
// the list must outlive the writer.
class Writer {
 public:
  explicit Writer(const std::vector<FormatItem>& items) : items_(items) {}

  enum class Flow { kGo, kStop };

  // kStop means that a data descriptor or colon found no item left, or that a limit was hit; it
  // passes up through the enclosing groups and ends the format there.
  Flow run(const std::vector<Node>& list) {
    for (const Node& n : list) {
      switch (n.type) {
        case Node::Type::kData:
          for (int r = 0; r < n.repeat; ++r) {
            if (next_ >= items_.size() || !step()) return Flow::kStop;
            append(field(n, items_[next_++]));
          }
          break;
        case Node::Type::kLiteral:
          if (!step()) return Flow::kStop;
          append(n.text);
          break;
        case Node::Type::kSkip:
          if (!step()) return Flow::kStop;
          // Blanks wait in pending_ until something follows: with the single item 5, (I3,2X,I3)
          // gives "  5" without trailing blanks.
          pending_ += static_cast<size_t>(n.w);
          break;
        case Node::Type::kSlash:
          for (int r = 0; r < n.repeat; ++r) {
            if (!step()) return Flow::kStop;
            endRecord();
          }
          break;
        case Node::Type::kColon:
          if (next_ >= items_.size()) return Flow::kStop;
          break;
        case Node::Type::kGroup:
          for (int r = 0; r < n.repeat; ++r) {
            // Counting the pass itself as a step bounds even nested groups that contain nothing.
            if (!step() || run(n.children) == Flow::kStop) return Flow::kStop;
          }
          break;
      }
    }
    return Flow::kGo;
  }

  bool itemsLeft() const { return next_ < items_.size(); }
  bool exhausted() const { return steps_ >= kMaxSteps || output_ >= kMaxOutput; }

  void endRecord() {
    flushBlanks();
    records_.push_back(std::move(cur_));
    // A moved-from string has an unspecified value, so it is cleared before reuse.
    cur_.clear();
  }

  // Blanks skipped just before the field that found no item are not written.
  std::vector<std::string> finish(bool stoppedAtField) {
    if (!stoppedAtField) flushBlanks();
    records_.push_back(std::move(cur_));
    return std::move(records_);
  }

 private:
  const std::vector<FormatItem>& items_;
  size_t next_ = 0;
  long steps_ = 0;
  size_t output_ = 0;
  size_t pending_ = 0;  // blanks of nX not yet written
  std::string cur_;
  std::vector<std::string> records_;

  void flushBlanks() {
    cur_.append(pending_, ' ');
    output_ += pending_;
    pending_ = 0;
  }

  bool step() { return ++steps_ < kMaxSteps && output_ < kMaxOutput; }
  void append(const std::string& s) {
    flushBlanks();
    cur_ += s;
    output_ += s.size();
  }
};

}  // namespace

// With (I3) and the items 1 and 2, the first pass writes "  1", itemsLeft is true, the record is
// closed and the second pass writes "  2". finish adds the open record even when it is empty, so
// there is at least one record.
std::vector<std::string> formatRecords(std::string_view format, const std::vector<FormatItem>& items) {
  std::vector<Node> root = Parser(format).parseAll();
  Writer writer(items);
  bool data = hasData(root);
  bool stopped = false;
  for (;;) {
    stopped = writer.run(root) == Writer::Flow::kStop;
    if (stopped) break;
    // Items left at the end of the format continue on a new record from its start.
    if (!writer.itemsLeft() || !data || writer.exhausted()) break;
    writer.endRecord();
  }
  return writer.finish(stopped);
}

// Records before the last are closed; advance decides only for the last. The first failed write
// ends the loop, with the earlier records already written.
bool writeFormatted(int unit, std::string_view format, const std::vector<FormatItem>& items,
                    bool advance) {
  std::vector<std::string> records = formatRecords(format, items);
  for (size_t k = 0; k < records.size(); ++k) {
    if (!io::writeRecord(unit, records[k], k + 1 < records.size() || advance)) return false;
  }
  return true;
}

}  // namespace qfv::io
