// qfv fit --files-from: spectra named one a line in a file or on standard input, taken in
// the place of the option among the names on the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/name_list.h"
#include "io/unit.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

std::string demoTmatrix() {
  std::string text;
  EXPECT_TRUE(io::readWholeFile(std::string(QFV_SOURCE_DIR) + "/examples/demo/TM/FESEXT.TM", text));
  return text;
}

const char* const kFit = "fit --tmatrix FESEXT.TM --start start.txt --fold auto --calibrate linear:0.03125,256.5 ";

void ironSeries(const test::Workspace& ws, int count) {
  ws.writeProfile({{1, 0}});
  ws.write("FESEXT.TM", demoTmatrix());
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
  for (int i = 0; i < count; ++i)
    ws.write("FE " + std::to_string(i) + ".ASC",
             demo::asciiImage(Title("iron"), demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 900 + i)));
}

TEST(FilesFrom, NamesFromAListOrStandardInputStandWhereTheOptionStands) {
  test::Workspace ws;
  ironSeries(ws, 5);
  // Names with a blank inside, a CR LF line, a blank line and no line end at the last.
  ws.write("list.txt", "FE 1.ASC\r\n\nFE 2.ASC\nFE 3.ASC");
  const test::QfvRun named = test::runQfv(ws, std::string(kFit) + "-j 3 --csv named.csv 'FE 0.ASC' 'FE 1.ASC' "
                                                                   "'FE 2.ASC' 'FE 3.ASC' 'FE 4.ASC'");
  ASSERT_EQ(named.status, 0) << named.err;
  ASSERT_EQ(std::count(named.out.begin(), named.out.end(), '\n'), 5);
  struct Case {
    const char* name;
    std::string args;
  };
  const Case cases[] = {
      {"a file", "--files-from list.txt 'FE 4.ASC'"},
      {"standard input", "--files-from - 'FE 4.ASC'"},
      {"the option's value after =", "--files-from=list.txt 'FE 4.ASC'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list comes on standard input in every case (runQfv would give /dev/null).
    const std::string command = "cd '" + ws.dir() + "' && '" QFV_BINARY_DIR "/qfv' " + kFit +
                                "-j 3 --csv listed.csv 'FE 0.ASC' " + c.args + " <list.txt >run.out 2>run.err";
    const int raw = std::system(command.c_str());
    test::QfvRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ws.read("run.out"), ws.read("run.err")};
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, named.out);
    EXPECT_EQ(ws.read("listed.csv"), ws.read("named.csv"));
  }
}

TEST(FilesFrom, AListThatCannotBeTakenIsAnInputError) {
  test::Workspace ws;
  ironSeries(ws, 1);
  ws.write("nul.txt", std::string("FE 0.ASC\n\0FE 0.ASC\n", 19));
  ws.write("empty.txt", "\n\r\n");
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"--files-from none.txt", "--files-from none.txt: cannot be read"},
      {"--files-from .", "--files-from .: cannot be read"},  // a folder
      {"--files-from nul.txt", "--files-from nul.txt: holds a NUL byte"},
      {"--files-from empty.txt", "no spectrum given"},
      {"--files-from", "--files-from needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const test::QfvRun r = test::runQfv(ws, std::string(kFit) + c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A list past its bound is refused without being read to its end.
  std::string big;
  while (big.size() <= 3000) big += "FE 0.ASC\n";
  ws.write("big.txt", big);
  std::vector<std::string> names;
  EXPECT_NE(batch::readNameList(ws.path("big.txt"), names, 3000).find(": larger than"), std::string::npos);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(batch::readNameList(ws.path("big.txt"), names, big.size()), "");
  EXPECT_EQ(names.size(), big.size() / 9);
}

}  // namespace
}  // namespace qfv
