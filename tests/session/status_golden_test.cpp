// The COMMON.DAT of the finished demo fit, byte for byte (UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "program/status_file.h"
#include "tests/support/demo_run.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

const std::string kGolden = std::string(QFV_SOURCE_DIR) + "/tests/data/golden/demo_fit_COMMON.DAT";

// The fit's numbers (counts and fit results in record 2, FitState in record 4) come out
// with other last bits when the single-precision sums are compiled without optimisation
// (the sanitizer build); there only the other records are compared.
#ifdef __OPTIMIZE__
constexpr bool kFitBitsComparable = true;
#else
constexpr bool kFitBitsComparable = false;
#endif

// The record (0-based) of a byte of the file; -1 for the file and end marks.
int recordOf(size_t fileOffset) {
  size_t start = 1;
  for (size_t r = 0; r < kStatusRecordSizes.size(); ++r) {
    const size_t n = kStatusRecordSizes[r];
    start += n + 2 * ((n + 127) / 128);
    if (fileOffset < start) return fileOffset == 0 ? -1 : static_cast<int>(r);
  }
  return -1;
}

// Record (1-based) and offset in its data of a byte of the file, for the failure message.
std::string placeOf(size_t fileOffset) {
  size_t start = 1;
  for (size_t r = 0; r < kStatusRecordSizes.size(); ++r) {
    const size_t n = kStatusRecordSizes[r];
    const size_t framed = n + 2 * ((n + 127) / 128);
    if (fileOffset < start + framed) {
      const size_t inRecord = fileOffset - start;
      if (inRecord % 130 == 0 || inRecord % 130 == 129 || inRecord + 1 == framed) return "record " + std::to_string(r + 1) + " block mark";
      return "record " + std::to_string(r + 1) + " data offset " + std::to_string(inRecord / 130 * 128 + inRecord % 130 - 1);
    }
    start += framed;
  }
  return "file mark";
}

TEST(StatusGolden, DemoFitSavedWithTheExitDialog) {
  test::DemoWorkspace ws;
  {
    test::Session s(std::string(test::kDemoFitKeys) + "<ESC><ESC><ESC>E");
    runProgram();
  }
  const std::string got = ws.read("COMMON.DAT");
  ASSERT_EQ(got.size(), 62636u);
  if (const char* update = std::getenv("UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(kGolden, std::ios::binary) << got;
    return;
  }
  std::ifstream in(kGolden, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden " << kGolden << " (run with UPDATE_GOLDEN=1)";
  std::stringstream want;
  want << in.rdbuf();
  ASSERT_EQ(want.str().size(), got.size());
  int shown = 0;
  for (size_t i = 0; i < got.size() && shown < 10; ++i) {
    if (got[i] == want.str()[i]) continue;
    const int record = recordOf(i);
    if (!kFitBitsComparable && (record == 1 || record == 3)) continue;
    ++shown;
    ADD_FAILURE() << "byte " << i << " (" << placeOf(i) << "): want " << int(uint8_t(want.str()[i])) << ", got "
                  << int(uint8_t(got[i]));
  }
}

}  // namespace
}  // namespace qfv
