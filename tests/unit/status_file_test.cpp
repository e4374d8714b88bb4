#include "program/status_file.h"
#include "dialogs/working_forms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "app/commands.h"
#include "state/state.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

size_t framedSize(size_t n) { return n + 2 * ((n + 127) / 128); }

int32_t wordAt(const io::Record& r, size_t offset) {
  int32_t v;
  std::memcpy(&v, r.data() + offset, 4);
  return v;
}

// Random bytes for every record, with 0 or 1 in the words that hold logicals.
std::vector<io::Record> randomRecords(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<io::Record> records;
  for (size_t size : kStatusRecordSizes) {
    io::Record r(size);
    for (uint8_t& b : r) b = static_cast<uint8_t>(rng());
    records.push_back(r);
  }
  auto logical = [&](size_t record, size_t offset) {
    io::Record& r = records[record];
    uint8_t v = static_cast<uint8_t>(rng() & 1);
    r[offset] = v;
    r[offset + 1] = r[offset + 2] = r[offset + 3] = 0;
  };
  logical(1, 6364);
  for (size_t o : {0, 4, 8}) logical(3, o);
  for (size_t o = 0; o < 40; o += 4) logical(4, o);
  // Counts within their capacities and the console units: a restore refuses anything else.
  auto count = [&](size_t record, size_t offset, uint32_t lo, uint32_t hi) {
    const int32_t v = static_cast<int32_t>(lo + rng() % (hi - lo + 1));
    std::memcpy(records[record].data() + offset, &v, 4);
  };
  // Channels and fit bounds as the program keeps them: 1 <= fitFirst <= fitLast <= channelCount.
  count(0, 0, 0, kMaxParams);
  count(0, 12, 1, kMaxChannels);
  count(0, 8, 1, static_cast<uint32_t>(wordAt(records[0], 12)));
  count(0, 4, 1, static_cast<uint32_t>(wordAt(records[0], 8)));
  for (size_t o : {36, 40, 44}) count(2, o, 0, kMaxPerKind);
  count(2, 48, 0, kMaxLines);
  count(5, 0, 0, 0);
  count(5, 4, 0, 0);
  count(7, 2532, 0, kMaxParams);
  // The plot geometry on the screen of the adapter the record sets (option 19 at offset 96).
  const int32_t adapter = wordAt(records[0], 96) & 3;
  std::memcpy(records[0].data() + 96, &adapter, 4);
  const uint32_t width = adapter == 3 ? 720 : 640;
  const uint32_t height = adapter == 0 ? 200 : adapter == 1 ? 350 : adapter == 2 ? 400 : 348;
  for (size_t o : {12, 16, 28, 32}) count(7, o, 0, width - 1);
  for (size_t o : {20, 24, 36, 40}) count(7, o, 0, height - 1);
  count(7, 44, 0, 38);
  for (size_t o : {52, 56}) count(7, o, 0, kMaxChannels);
  for (size_t o : {60, 64}) {
    const float v = static_cast<float>(rng() % 100000) - 50000.0f;
    std::memcpy(records[7].data() + o, &v, 4);
  }
  return records;
}

std::string textAt(const io::Record& r, size_t offset, size_t n) {
  return std::string(reinterpret_cast<const char*>(r.data()) + offset, n);
}

TEST(StatusFile, FileSizeAndMarks) {
  initWorkingState();
  std::string file = io::encodeRecords(statusRecords());
  EXPECT_EQ(file.size(), 62636u);
  EXPECT_EQ(uint8_t(file.front()), 0x4B);
  EXPECT_EQ(uint8_t(file.back()), 0x82);
  std::vector<io::Record> records = statusRecords();
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].size(), kStatusRecordSizes[i]);
  size_t total = 2;
  for (size_t n : kStatusRecordSizes) total += framedSize(n);
  EXPECT_EQ(total, 62636u);
}

TEST(StatusFile, FieldsSitAtTheirOffsets) {
  initWorkingState();
  spectrum.channelCount = 777;
  profile.option(1) = 11;
  profile.option(20) = 2020;
  spectrum.title = "the title";
  spectrum.intensityMode = true;
  calibration.calFactor = 0.03125f;
  calibration.calAmplitude = -4.5f;
  fitModel.tmatrixTitle = "tm title";
  fitResult.state.iterationCount = 42;
  flags.linearScale = true;
  flags.folded = true;
  consoleUnits.outputUnit = 5;
  spectrum.fileName = "FE-FOIL.ASC";
  profile.tmatrixDir = "C:\\TM";
  plotState.plotReserved = 18;
  fitResult.fixedCount = 3;
  std::vector<io::Record> r = statusRecords();
  EXPECT_EQ(wordAt(r[0], 12), 777);
  EXPECT_EQ(wordAt(r[0], 24), 11);
  EXPECT_EQ(wordAt(r[0], 100), 2020);
  EXPECT_EQ(textAt(r[1], 6292, 9), "the title");
  EXPECT_EQ(wordAt(r[1], 6364), 1);
  EXPECT_EQ(std::bit_cast<float>(wordAt(r[1], 6368)), 0.03125f);
  EXPECT_EQ(std::bit_cast<float>(wordAt(r[1], 6376)), -4.5f);
  EXPECT_EQ(textAt(r[2], 49252, 8), "tm title");
  const int capacities[] = {100, 40, 303, 123};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(wordAt(r[2], 51784 + 4 * size_t(k)), capacities[k]);
  EXPECT_EQ(wordAt(r[3], 20), 42);
  EXPECT_EQ(wordAt(r[4], 32), 1);  // folded
  EXPECT_EQ(wordAt(r[4], 36), 1);  // linearScale
  EXPECT_EQ(wordAt(r[5], 4), 5);
  EXPECT_EQ(wordAt(r[6], 0), 1);  // paramIndex(1)
  EXPECT_EQ(textAt(r[6], 492, 11), "FE-FOIL.ASC");
  EXPECT_EQ(textAt(r[6], 684, 5), "C:\\TM");
  EXPECT_EQ(wordAt(r[7], 68), 18);
  EXPECT_EQ(wordAt(r[7], 2532), 3);
}

// Any state goes through the file and comes back bit for bit.
TEST(StatusFile, RoundTripIsBitForBit) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<io::Record> records = randomRecords(seed);
    initWorkingState();
    for (int i = 0; i < kStatusRecordCount; ++i) ASSERT_TRUE(applyStatusRecord(i, records[size_t(i)]));
    std::string saved = io::encodeRecords(statusRecords());
    EXPECT_EQ(saved, io::encodeRecords(records));
    calibration.velocity[7] = 8.5f;
    initWorkingState();
    calibration.velocity[7] = 8.5f;
    EXPECT_EQ(restoreStatusFromBytes(saved), kStatusRecordCount);
    EXPECT_EQ(statusRecords(), records);
    EXPECT_EQ(calibration.velocity[7], 8.5f);  // not in the file
  }
}

TEST(StatusFile, DamagedFilesRestoreTheRecordsBeforeTheDamage) {
  std::vector<io::Record> saved = randomRecords(7);
  std::string good = io::encodeRecords(saved);
  auto offsetOf = [&](int record) {
    size_t p = 1;
    for (int i = 0; i < record; ++i) p += framedSize(kStatusRecordSizes[size_t(i)]);
    return p;
  };
  std::string badMark = good;
  badMark[offsetOf(1) + 129] = 0x05;
  std::string wrongFileMark = good;
  wrongFileMark[0] = 'X';
  std::vector<io::Record> shortRecord = saved;
  shortRecord[3].resize(44);
  std::vector<io::Record> longRecord = saved;
  longRecord[0].resize(200, 0xEE);
  struct Case {
    const char* what;
    std::string bytes;
    int restored;
  };
  const Case cases[] = {
      {"complete", good, 8},
      {"cut after record 5", good.substr(0, offsetOf(5)), 5},
      {"cut inside record 3", good.substr(0, offsetOf(2) + 1000), 2},
      {"end mark missing", good.substr(0, good.size() - 1), 8},
      {"wrong block mark in record 2", badMark, 1},
      {"wrong file mark", wrongFileMark, 0},
      {"record 4 too short", io::encodeRecords(shortRecord), 3},
      {"longer record 1", io::encodeRecords(longRecord), 8},
      {"empty file", "", 0},
  };
  const std::vector<io::Record> before = randomRecords(99);
  for (const Case& c : cases) {
    initWorkingState();
    for (int i = 0; i < kStatusRecordCount; ++i) applyStatusRecord(i, before[size_t(i)]);
    EXPECT_EQ(restoreStatusFromBytes(c.bytes), c.restored) << c.what;
    std::vector<io::Record> now = statusRecords();
    for (int i = 0; i < kStatusRecordCount; ++i)
      EXPECT_EQ(now[size_t(i)], i < c.restored ? saved[size_t(i)] : before[size_t(i)]) << c.what << ", record " << i + 1;
  }
}

TEST(StatusFile, SaveAndRestoreThroughTheFile) {
  test::Workspace ws;
  test::Session s("<ENTER>");
  spectrum.channelCount = 333;
  flags.hasSpectrum = true;
  profile.spectrumDir = "A:\\SPECTRA\\";
  saveStatus();
  ASSERT_TRUE(ws.exists("COMMON.DAT"));
  EXPECT_EQ(ws.read("COMMON.DAT"), io::encodeRecords(statusRecords()));
  initWorkingState();
  restoreStatus();
  EXPECT_EQ(spectrum.channelCount, 333);
  EXPECT_TRUE(flags.hasSpectrum);
  EXPECT_EQ(profile.spectrumDir.trimmed(), "A:\\SPECTRA\\");
  EXPECT_FALSE(s.shows("INPUT ERROR"));
  EXPECT_EQ(s.keysLeft(), 1u);  // neither command waited for a key
}

TEST(StatusFile, SaveThatCannotBeWrittenSaysSoAndKeepsTheOldFile) {
  test::Workspace ws;
  ws.write("COMMON.DAT", "previous status");
  {
    test::Session s("x");
    test::FileSizeLimit diskFull(4096);
    saveStatus();
    EXPECT_TRUE(s.shows("Failed to write COMMON.DAT"));
    EXPECT_TRUE(s.shows("Any key to continue"));
    EXPECT_EQ(s.keysLeft(), 0u);
  }
  EXPECT_EQ(ws.read("COMMON.DAT"), "previous status");
  std::filesystem::remove(ws.path("COMMON.DAT"));
  std::filesystem::create_directories(ws.path("COMMON.DAT"));  // no file can be opened there
  test::Session s("x");
  saveStatus();
  EXPECT_TRUE(s.shows("Failed to open COMMON.DAT"));
  EXPECT_EQ(s.keysLeft(), 0u);
}

TEST(StatusFile, RestoreMessages) {
  test::Workspace ws;
  {
    test::Session s("x");
    spectrum.channelCount = 100;
    restoreStatus();
    EXPECT_TRUE(s.shows("COMMON.DAT NOT FOUND"));
    EXPECT_TRUE(s.shows("Any key to continue"));
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(spectrum.channelCount, 100);
  }
  {
    test::Session s("x");
    spectrum.channelCount = 444;
    consoleUnits.outputUnit = 0;
    std::string file = io::encodeRecords(statusRecords());
    ws.write("COMMON.DAT", file.substr(0, 7000));
    initWorkingState();
    restoreStatus();
    // The message stays until a key is read: the next menu would clear it at once.
    EXPECT_TRUE(s.shows("INPUT ERROR"));
    EXPECT_TRUE(s.shows("Any key to continue"));
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(spectrum.channelCount, 444);  // record 1 came back
  }
}

}  // namespace
}  // namespace qfv
