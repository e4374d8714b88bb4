/*
 * Pins down the byte format of unformatted record files and the unit that reads and writes them. A
 * file is the byte 4B hex, the records, and the end mark 82 hex. Records are cut into blocks of at
 * most 128 bytes with the same length byte before and after each; 81 hex marks a full block that
 * is continued. The tests build expected bytes by hand, round-trip records through encodeRecords
 * and decodeRecords, damage single bytes, and then repeat the main cases on disk through
 * RecordFileUnit.
 */
#include "io/record_file.h"
#include "dialogs/working_forms.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qfv::io {
namespace {

std::string hexBytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Byte k is 7k plus the seed, modulo 256. Because 7 is odd, no value repeats within 256 bytes, so
// swapped or shifted blocks show up in a comparison.
Record patterned(size_t n, int seed) {
  Record r(n);
  for (size_t k = 0; k < n; ++k) r[k] = static_cast<uint8_t>(k * 7 + static_cast<size_t>(seed));
  return r;
}

// Owns a new directory under /tmp and removes it with its contents at the end of the test. Check
// ok() first: if creation failed, file() would give a path directly under the root.
class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place with the name it has
    // chosen.
    char name[] = "/tmp/qfv-records-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~TempDir() {
    // With an error code remove_all reports trouble instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

TEST(RecordFile, SpectrumFileBytes) {
  Record header;
  putInt32(header, 3);
  std::string title = "THREE CHANNELS";
  title.resize(72, ' ');
  putText(header, title);
  Record counts;
  for (float c : {1.0f, 2.0f, -0.5f}) putFloat(counts, c);

  // The header record is 4 bytes of number and 72 of title, 76 in all, hence the length byte 4C
  // hex; three floats make 12, hence 0C. Numbers are stored low byte first, so 1.0 appears as 00
  // 00 80 3F.
  std::string expected = hexBytes({0x4B, 0x4C, 0x03, 0x00, 0x00, 0x00}) + title +
                         hexBytes({0x4C, 0x0C, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,
                                   0x00, 0x00, 0x00, 0xBF, 0x0C, 0x82});
  EXPECT_EQ(encodeRecords({header, counts}), expected);
  EXPECT_EQ(encodeRecords({}), hexBytes({0x4B, 0x82}));
  // An empty record still takes two length bytes of 0, which keeps it distinct from no record at
  // all.
  EXPECT_EQ(encodeRecords({Record{}}), hexBytes({0x4B, 0x00, 0x00, 0x82}));
}

TEST(RecordFile, BlockFraming) {
  struct Case {
    size_t size;
    std::vector<int> marks;  // the length byte of each block in order
  };
  // 2048 bytes are exactly 16 blocks: 15 are continued, and the last full one carries its plain
  // length, 80 hex, to close the record.
  std::vector<int> marks2048(15, 0x81);
  marks2048.push_back(0x80);
  const Case cases[] = {
      {0, {0x00}},          {1, {0x01}},          {127, {0x7F}},        {128, {0x80}},
      {129, {0x81, 0x01}},  {256, {0x81, 0x80}},  {257, {0x81, 0x81, 0x01}}, {2048, marks2048},
  };
  for (const Case& c : cases) {
    Record r = patterned(c.size, 3);
    std::string bytes = encodeRecords({r});
    // Two length bytes for each block, plus the file mark and the end mark. For 257 bytes in three
    // blocks that is 257 + 6 + 2 = 265.
    ASSERT_EQ(bytes.size(), c.size + 2 * c.marks.size() + 2) << c.size;
    size_t p = 1;
    size_t data = 0;
    for (int mark : c.marks) {
      // Only 81 hex differs from the block's true length; every other mark is the number of data
      // bytes.
      size_t n = mark == 0x81 ? 128 : static_cast<size_t>(mark);
      EXPECT_EQ(static_cast<uint8_t>(bytes[p]), mark) << c.size;
      EXPECT_EQ(static_cast<uint8_t>(bytes[p + 1 + n]), mark) << c.size;
      EXPECT_EQ(bytes.compare(p + 1, n, reinterpret_cast<const char*>(r.data() + data), n), 0);
      p += n + 2;
      data += n;
    }
    EXPECT_EQ(static_cast<uint8_t>(bytes[p]), 0x82);
  }
}

TEST(RecordFile, StatusFileSizeAndRoundTrip) {
  std::vector<Record> records;
  for (size_t n : {104, 6380, 51800, 48, 40, 8, 748, 2536})
    records.push_back(patterned(n, static_cast<int>(n)));
  std::string bytes = encodeRecords(records);
  // The records hold 61664 bytes in 485 blocks, so 61664 + 970 + 2 gives this size.
  EXPECT_EQ(bytes.size(), 62636u);
  std::vector<Record> back;
  EXPECT_TRUE(decodeRecords(bytes, back));
  EXPECT_EQ(back, records);

  // Empty records and one of exactly 128 bytes are where record boundaries could be lost. The
  // vector still holds the earlier records, so decoding must replace its contents, not add to
  // them.
  std::vector<Record> mixed = {Record{}, patterned(128, 1), Record{}, patterned(129, 2),
                               patterned(1, 3)};
  EXPECT_TRUE(decodeRecords(encodeRecords(mixed), back));
  EXPECT_EQ(back, mixed);
}

TEST(RecordFile, DamagedFilesKeepTheRecordsBeforeTheFault) {
  // Records of 5, 200 and 3 bytes: record 1 at 1..7, record 2 at 8..211 (a 128-byte block
  // marked 81 hex, then 72 bytes), record 3 at 212..216, the end mark at 217.
  const std::vector<Record> good = {patterned(5, 1), patterned(200, 2), patterned(3, 3)};
  const std::string file = encodeRecords(good);
  ASSERT_EQ(file.size(), 218u);
  struct Case {
    const char* fault;
    size_t at;
    int byte;
    // The number of records that lie wholly before the damage; these are still delivered although
    // the decoding returns false.
    size_t kept;
  };
  const Case cases[] = {
      {"file mark", 0, 'X', 0},
      {"trailing length of record 1", 7, 0x04, 0},
      {"leading length of record 1", 1, 0x06, 0},
      {"continuation mark closed as a last block", 137, 0x80, 1},
      {"last block opened as a continuation", 138, 0x81, 1},
      {"length byte above the end mark", 212, 0xC0, 2},
      {"end mark inside a continued record", 138, 0x82, 1},
  };
  for (const Case& c : cases) {
    std::string bytes = file;
    bytes[c.at] = static_cast<char>(c.byte);
    std::vector<Record> records;
    EXPECT_FALSE(decodeRecords(bytes, records)) << c.fault;
    ASSERT_EQ(records.size(), c.kept) << c.fault;
    for (size_t k = 0; k < c.kept; ++k) EXPECT_EQ(records[k], good[k]) << c.fault;
  }
  // Every cut short of the end mark is a truncated file.
  for (size_t length = 0; length < file.size(); ++length) {
    std::vector<Record> records;
    EXPECT_FALSE(decodeRecords(std::string_view(file).substr(0, length), records)) << length;
    // A record counts once its trailing length byte is in the cut: record 1 ends at offset 7, so 8
    // bytes are enough. At 217 bytes all three are kept, yet the file is still refused because the
    // end mark is absent.
    size_t kept = (length >= 8) + (length >= 212) + (length >= 217);
    EXPECT_EQ(records.size(), kept) << length;
  }
}

TEST(RecordFile, UnitWritesAtCloseAndReadsBack) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.file("SAMP.UNF");
  const std::vector<Record> records = {patterned(76, 1), patterned(2048, 2), Record{}};
  {
    RecordFileUnit out(path, false);
    for (const Record& r : records) EXPECT_TRUE(out.writeBinaryRecord(r));
    EXPECT_FALSE(std::filesystem::exists(path));  // nothing is in place before close
    EXPECT_TRUE(out.close());
    // After close the unit takes no more records, so a late write is reported and not silently
    // dropped.
    EXPECT_FALSE(out.writeBinaryRecord(records[0]));
  }
  std::string bytes;
  ASSERT_TRUE(readWholeFile(path, bytes));
  EXPECT_EQ(bytes, encodeRecords(records));

  RecordFileUnit in(path, true);
  Record r;
  for (const Record& expected : records) {
    ASSERT_TRUE(in.readBinaryRecord(r));
    EXPECT_EQ(r, expected);
  }
  EXPECT_FALSE(in.readBinaryRecord(r));  // end mark
  // Asking again at the end mark gives the same answer; the unit does not read on or start over.
  EXPECT_FALSE(in.readBinaryRecord(r));
  EXPECT_TRUE(in.close());
}

TEST(RecordFile, UnitStopsAtDamage) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string path = dir.file("BAD.UNF");
  std::string bytes = encodeRecords({patterned(10, 1), patterned(10, 2)});
  // Skips the file mark, the 12 bytes of record 1, and the leading length and 10 data bytes of
  // record 2, which lands on offset 24.
  bytes[1 + 12 + 11] = 0x09;  // trailing length of record 2
  ASSERT_TRUE(replaceFileAtomically(path, bytes));
  RecordFileUnit in(path, true);
  Record r;
  EXPECT_TRUE(in.readBinaryRecord(r));
  EXPECT_EQ(r, patterned(10, 1));
  EXPECT_FALSE(in.readBinaryRecord(r));
  EXPECT_EQ(r, patterned(10, 1));  // a damaged record is not handed out
  EXPECT_FALSE(in.readBinaryRecord(r));

  RecordFileUnit missing(dir.file("NONE.UNF"), true);
  // The constructor does not report a file that cannot be read; the first read does, by returning
  // false. The same holds for a text file, which lacks the file mark.
  EXPECT_FALSE(missing.readBinaryRecord(r));
  std::string text = dir.file("TEXT.ASC");
  ASSERT_TRUE(replaceFileAtomically(text, "TITLE\r\n1\r\n"));
  RecordFileUnit notRecords(text, true);
  EXPECT_FALSE(notRecords.readBinaryRecord(r));
}

TEST(RecordFile, FailedCloseLeavesTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  RecordFileUnit noDirectory(dir.file("missing/X.UNF"), false);
  // Records are gathered in memory, so writing succeeds even without the directory, and the
  // failure appears at close.
  EXPECT_TRUE(noDirectory.writeBinaryRecord(patterned(4, 1)));
  EXPECT_FALSE(noDirectory.close());

  // A write that fails part way (as on a full disk), made with a file size limit.
  std::string path = dir.file("OLD.UNF");
  const std::string old = encodeRecords({patterned(20, 5)});
  ASSERT_TRUE(replaceFileAtomically(path, old));
  RecordFileUnit out(path, true);
  EXPECT_TRUE(out.writeBinaryRecord(patterned(100000, 6)));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Just the soft limit is lowered; the hard one stays, so the process can raise it again without
  // special rights.
  small.rlim_cur = 4096;
  // Passing the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the write return an error that close can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool closed = out.close();
  // The limit and the handler are restored before anything is checked, so a failed check cannot
  // leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(closed);
  std::string now;
  ASSERT_TRUE(readWholeFile(path, now));
  EXPECT_EQ(now, old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")),
                          std::filesystem::directory_iterator()),
            1);  // no temporary left behind
}

TEST(RecordFile, PackingHelpers) {
  Record r;
  putInt32(r, -2);
  putFloat(r, 1.0f);
  putText(r, "AB");
  EXPECT_EQ(r, (Record{0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 'A', 'B'}));
  size_t pos = 0;
  EXPECT_EQ(getInt32(r, pos), -2);
  EXPECT_EQ(getFloat(r, pos), 1.0f);
  EXPECT_EQ(getText(r, pos, 2), "AB");
  EXPECT_EQ(pos, r.size());

  // Reading past the end of a short record yields nothing and stays at its end.
  struct Case {
    size_t start;
    int32_t intValue;
    size_t posAfter;
  };
  // The record has 10 bytes, so a number read from 7 would need an eleventh: it yields 0 and moves
  // the position to 10. A position already past the end, such as 99, is brought back to 10.
  const Case cases[] = {{0, -2, 4}, {7, 0, 10}, {8, 0, 10}, {10, 0, 10}, {99, 0, 10}};
  for (const Case& c : cases) {
    size_t p = c.start;
    EXPECT_EQ(getInt32(r, p), c.intValue) << c.start;
    EXPECT_EQ(p, c.posAfter) << c.start;
  }
  pos = 8;
  // Text that runs out is filled with blanks to the width asked for: 2 characters remain, so 3
  // blanks follow.
  EXPECT_EQ(getText(r, pos, 5), "AB   ");
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(getFloat(r, pos), 0.0f);
  EXPECT_EQ(getText(r, pos, 3), "   ");
}

}  // namespace
}  // namespace qfv::io
