/*
 * Exercises a table of seven buffer slots through its allocate and release calls and through
 * BufArray, which takes an operation code. Failures are seen from outside: a message row on the
 * virtual screen, a bell and the number of slots in use. The table and its test settings are
 * shared by the whole process, so the fixture resets them around each test while a Session
 * supplies a fresh screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/buf_array.h"
#include "dialogs/working_forms.h"
#include "platform/pc.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

class BufArrayTest : public ::testing::Test {
 protected:
  // The member s is built before this body and destroyed after the destructor's body, so both
  // resets run with the virtual PC in place.
  BufArrayTest() { resetBufArray(); }
  ~BufArrayTest() override { resetBufArray(); }
  // Rows showing text since the test began, and the bells rung.
  std::vector<std::string> shownRows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
      std::string t = s.row(r);
      // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row
      // is erased and then skipped.
      t.erase(t.find_last_not_of(' ') + 1);
      if (!t.empty()) rows.push_back(t);
    }
    return rows;
  }
  test::Session s;
};

TEST_F(BufArrayTest, RefusedRequestsReportStatusAndSlotAndLeaveTheSlotFree) {
  struct Case {
    int32_t size;
    long heapLimit;
    const char* message;
  };
  // Status 2 stands for a size outside 1 to 65535, status 1 for a request above the heap limit,
  // here by a single byte.
  const Case cases[] = {
      {0, -1, "allocating error :    2 at BufferNo :   2"},
      {65536, -1, "allocating error :    2 at BufferNo :   2"},
      {-1, -1, "allocating error :    2 at BufferNo :   2"},
      {25000, 24999, "allocating error :    1 at BufferNo :   2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    resetBufArray();
    pc().screen.clear();
    // Occupies slot 1, so the refused request has to name slot 2.
    void* first = bufAllocate(16);
    ASSERT_NE(first, nullptr);
    setBufHeapLimit(c.heapLimit);
    uint64_t bells = pc().screen.bells();
    // Starts as a non-null value, so the check below proves that the refusal cleared it.
    void* address = &address;
    int16_t op = 1;
    int32_t size = c.size;
    BufArray(op, size, address);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(shownRows(), std::vector<std::string>{c.message});
    EXPECT_EQ(pc().screen.bells(), bells + 1);
    EXPECT_EQ(bufSlotsInUse(), 1);
  }
}

TEST_F(BufArrayTest, SlotsAreTakenLowestFirstAndReleasedOnce) {
  void* a = bufAllocate(1);
  void* b = bufAllocate(65535);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  static_cast<char*>(b)[65534] = 1;  // the whole block is usable
  // bufRelease clears the variable it is given, so a second release of the same block needs a copy
  // of the address.
  void* copyOfA = a;
  bufRelease(a);
  EXPECT_EQ(a, nullptr);
  bufRelease(copyOfA);  // the second release finds no slot
  void* none = nullptr;
  bufRelease(none);
  EXPECT_EQ(bufSlotsInUse(), 1);
  EXPECT_TRUE(shownRows().empty());
  // The freed slot 1 is the next one handed out: a refused request names it.
  EXPECT_EQ(bufAllocate(0), nullptr);
  EXPECT_EQ(shownRows(), std::vector<std::string>{"allocating error :    2 at BufferNo :   1"});
  // Other operations do nothing.
  int16_t op = 5;
  int32_t size = 10;
  BufArray(op, size, b);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(bufSlotsInUse(), 1);
}

TEST_F(BufArrayTest, HeapLimitCountsReleasedBlocksBackAndAFullTableIsRefused) {
  setBufHeapLimit(100);
  void* a = bufAllocate(60);
  EXPECT_NE(a, nullptr);
  // 60 + 60 exceeds 100; the same request succeeds after the release, so freed bytes are given
  // back to the limit.
  EXPECT_EQ(bufAllocate(60), nullptr);
  bufRelease(a);
  a = bufAllocate(60);
  EXPECT_NE(a, nullptr);
  setBufHeapLimit(-1);
  pc().screen.clear();
  // Six more blocks fill slots 2 to 7. With the first they take 60 + 48 = 108 bytes, which the old
  // limit of 100 would have refused.
  for (int i = 2; i <= 7; ++i) EXPECT_NE(bufAllocate(8), nullptr);
  EXPECT_EQ(bufAllocate(8), nullptr);
  // With no free slot to name, the message reports slot 0.
  EXPECT_EQ(shownRows(), std::vector<std::string>{"allocating error :    3 at BufferNo :   0"});
  EXPECT_EQ(bufSlotsInUse(), 7);
}

TEST_F(BufArrayTest, RefusedReleaseReportsAndKeepsTheBlock) {
  void* first = bufAllocate(8);
  void* second = bufAllocate(8);
  setBufReleaseRefused(true);
  uint64_t bells = pc().screen.bells();
  // The refused release clears second although its block stays allocated; without this copy the
  // block could not be released at the end.
  void* keep = second;
  bufRelease(second);
  EXPECT_EQ(second, nullptr);
  bufRelease(first);
  EXPECT_NE(first, nullptr);  // slot 1 keeps the caller's address
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"deallocating error :    4 at BufferNo :   2",
                                                    "deallocating error :    4 at BufferNo :   1"}));
  EXPECT_EQ(pc().screen.bells(), bells + 2);
  EXPECT_EQ(bufSlotsInUse(), 2);
  setBufReleaseRefused(false);
  bufRelease(keep);
  EXPECT_EQ(bufSlotsInUse(), 1);
}

}  // namespace
}  // namespace qfv
