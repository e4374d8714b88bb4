// The model file's limits: the nesting a text may reach before the parser sees it, and ties
// checked in one pass however long their chains.
#include <gtest/gtest.h>

#include <pthread.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fit/sites/model_file.h"
#include "fit/sites/toml_depth.h"
#include "job/model_fit.h"

namespace qfv::sites {
namespace {

struct DepthCase {
  const char* name;
  std::string text;
  int depth;  // the deepest level the scan must find
};

std::string repeated(const std::string& part, int n, const std::string& between = "") {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? between : "") + part;
  return s;
}

class TomlNesting : public ::testing::TestWithParam<DepthCase> {};

TEST_P(TomlNesting, CountsEveryLevelAndNothingInStringsOrComments) {
  const DepthCase& c = GetParam();
  const TomlDepth d = scanTomlDepth(c.text, 100);
  EXPECT_EQ(d.depth, c.depth);
  EXPECT_EQ(d.line, 0);
  // The parser agrees the text is valid TOML nesting that deep; a scan that undercounts would
  // let a deeper text through.
  const TomlDepth tight = scanTomlDepth(c.text, c.depth - 1);
  EXPECT_GT(tight.line, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TomlNesting,
    ::testing::Values(DepthCase{"PlainKey", "a = 1\n", 1},
                      DepthCase{"HeaderAndKey", "[site]\nkind = \"singlet\"\n", 2},
                      DepthCase{"DottedHeader", "[a.b.c]\nx.y = 2.5\n", 5},
                      DepthCase{"ArrayOfTables", "[[a.b]]\nx = 1\n", 4},
                      DepthCase{"InlineTable", "[s]\nwidth = { value = 0.3, min = 0.1 }\n", 4},
                      DepthCase{"NestedArrays", "x = [[1.5, 2.5], [3, [4]]]\n", 4},
                      DepthCase{"MultiLineArray", "x = [\n  1,\n  [2,\n 3],\n]\ny = 1\n", 3},
                      DepthCase{"QuotedDottedKey", "\"a.b.c\".d = 1\n", 2},
                      DepthCase{"BracketsInStrings", "x = \"[[[{{{.\" # [[[ a.b.c\ny = '[[[['\n", 1},
                      DepthCase{"MultiLineString", "x = \"\"\"\n[a.b.c.d]\n\"\"\"\ny = '''\n{{{{\n'''\n", 1},
                      DepthCase{"EscapedQuote", "x = \"a\\\"[[[\"\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TomlNesting, TheDemoModelsStayFarBelowTheLimit) {
  for (const char* name : {"FESEXT.toml", "DISTRIB.toml"}) {
    std::ifstream in(std::string(QFV_SOURCE_DIR "/examples/demo/MODELS/") + name);
    std::stringstream ss;
    ss << in.rdbuf();
    ASSERT_FALSE(ss.str().empty()) << name;
    const TomlDepth d = scanTomlDepth(ss.str());
    EXPECT_LE(d.depth, 5) << name;
    EXPECT_EQ(d.line, 0) << name;
    EXPECT_TRUE(readModelText(ss.str()).ok) << name;
  }
}

// Texts that overflowed the parser's stack: each is refused at its line, without parsing.
TEST(TomlNesting, DeepTextsAreRefusedAtTheirLine) {
  const std::string head = "[background]\nbase_line = 1e6\n\n";
  const std::pair<std::string, int> texts[] = {
      {head + "[" + repeated("a", 30000, ".") + "]\nx = 1\n", 4},
      {head + "x = " + repeated("[", 20000) + "\n", 4},
      {head + "x = " + repeated("{ a = ", 5000) + "\n", 4},
      {head + "[s]\n" + repeated("k", 40, ".") + " = 1\n", 5},
  };
  for (const auto& [t, line] : texts) {
    const ModelRead r = readModelText(t);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.line, line) << r.message;
    EXPECT_NE(r.message.find("nested more than 32 levels"), std::string::npos) << r.message;
  }
}

// The deepest texts let through, parsed where the Python module's callers may run it: a thread
// with a small stack.
TEST(TomlNesting, TheDeepestTextsAllowedParseInASmallStack) {
  struct Job {
    std::string text;
    ModelRead read;
  };
  const std::string key = repeated("k", 10, ".");
  Job jobs[] = {
      {"[" + repeated("a", 10, ".") + "]\n" + key + " = " + repeated("[", 12) + "1" + repeated("]", 12) + "\n", {}},
      {"[" + repeated("a", 10, ".") + "]\n" + key + " = " + repeated("{ b = ", 6) + "1" + repeated(" }", 6) + "\n", {}},
  };
  for (Job& job : jobs) {
    ASSERT_EQ(scanTomlDepth(job.text).depth, kMaxTomlDepth) << job.text;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto run = [](void* p) -> void* {
      Job& j = *static_cast<Job*>(p);
      j.read = readModelText(j.text);
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // Parsed: the refusal is about the model's content, not its form.
    EXPECT_FALSE(job.read.ok);
    EXPECT_EQ(job.read.message.find("nested"), std::string::npos) << job.read.message;
  }
}

std::string tieChain(int links, bool closed) {
  std::string t = "[background]\nbase_line = 1e6\n";
  for (int i = 0; i < links; ++i) {
    const std::string next = i + 1 < links ? "s" + std::to_string(i + 1) : (closed ? "s0" : "");
    t += "[s" + std::to_string(i) + "]\nkind = \"singlet\"\nwidth = 0.3\narea = 1e4\nisomer_shift = ";
    t += next.empty() ? "0.1\n" : "\"" + next + ".isomer_shift\"\n";
  }
  return t;
}

TEST(ModelTies, LongChainsResolveAndACycleIsNamedFromItsFirstValue) {
  const ModelRead open = readModelText(tieChain(3000, false));
  ASSERT_TRUE(open.ok) << open.message;
  EXPECT_EQ(open.model.parameters.size(), 3u * 3000 + 1);

  const ModelRead small = readModelText(tieChain(3, true));
  ASSERT_FALSE(small.ok);
  EXPECT_EQ(small.message, "the ties form a cycle: s0.isomer_shift -> s1.isomer_shift -> s2.isomer_shift -> s0.isomer_shift");

  const ModelRead closed = readModelText(tieChain(3000, true));
  ASSERT_FALSE(closed.ok);
  EXPECT_EQ(closed.message.rfind("the ties form a cycle: s0.isomer_shift -> s1.isomer_shift", 0), 0u);
}

// Regression: the bins of a long site's histogram were named in a 64-byte buffer, cut into
// identical columns; a fine grid's centres also rounded to the same six digits.
TEST(ModelColumns, EveryBinHasItsWholeNameAndNoTwoAreAlike) {
  const std::string site(80, 'f');
  const std::string text = "[background]\nbase_line = 1e6\n[" + site +
                           "]\nkind = \"field_distribution\"\nmin = 33.0\nmax = 33.001\nbins = 1000\n"
                           "isomer_shift = 0\nwidth = 0.25\n";
  const ModelRead r = readModelText(text);
  ASSERT_TRUE(r.ok) << r.message;
  const batch::ModelQuantities q = batch::modelQuantities(r.model);
  std::set<std::string> bins;
  for (const std::string& name : q.names)
    if (name.find(".P(") != std::string::npos) {
      EXPECT_EQ(name.rfind(site + ".P(33", 0), 0u) << name;
      EXPECT_EQ(name.back(), ')') << name;
      bins.insert(name);
    }
  EXPECT_EQ(bins.size(), 1000u);
}

}  // namespace
}  // namespace qfv::sites
