/*
 * Checks how the bytes of a spectrum file become a title, channel counts and a result code, first
 * in memory and then through files on disk. The probe tests settle the format alone, the decode
 * tests go on to the values, and the damage table checks that a failed decode stores nothing.
 * Record files are built with the writer's own functions, which ties reader and writer to one
 * layout. The tests that use the global working state reset it with initWorkingState() before a
 * case sets its fields.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "spectrum/spectrum_reader.h"
#include "spectrum/spectrum_writer.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// The announced channel count may differ from the counts carried: the writer makes both records,
// then the header is rebuilt as count first, title second. Thus unformatted(-3, {}) announces a
// negative number over an empty count record.
std::string unformatted(int32_t announced, const std::vector<float>& counts, const std::string& title = "UNF") {
  std::vector<io::Record> records = unformattedSpectrumRecords(Title(title), counts.data(), int32_t(counts.size()));
  records[0].clear();
  io::putInt32(records[0], announced);
  io::putText(records[0], Title(title).view());
  return io::encodeRecords(records);
}

std::vector<float> ramp(int n, float first = 1.0f) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(first + float(i));
  return v;
}

// A recognised format does not mean a file that decodes: a lone title line probes as ASCII here
// but decodes to kReadNoChannels. A record file starts with K (4B hex) and L (4C hex, the header
// length 76), and the header's closing L is byte 79, so an ASCII title can match all three. 266 is
// 010A hex, stored low byte first, which puts a line feed right after KL in a true record file.
TEST(SpectrumReader, ProbeTable) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t code;
  };
  const Case cases[] = {
      {"unformatted, 512 channels", unformatted(512, ramp(512)), kReadUnformatted},
      {"unformatted, 3 channels", unformatted(3, ramp(3)), kReadUnformatted},
      {"unformatted, 266 channels (a line feed in the count)", unformatted(266, ramp(266)), kReadUnformatted},
      {"ASCII, CR LF", "TITLE\r\n123\r\n", kReadAscii},
      {"ASCII, LF", "TITLE\n1.5E3\n", kReadAscii},
      {"ASCII, title starting with K", "KAPPA\r\n 5\r\n", kReadAscii},
      {"ASCII, blanks inside the field", "T\r\n  1 000 \r\n", kReadAscii},
      {"ASCII, blank second line", "T\r\n   \r\n", kReadAscii},
      {"title line only", "T\r\n", kReadAscii},
      {"second line not a number", "T\r\nabc\r\n", kReadUnknownFormat},
      {"no line end", "TITLE", kReadUnknownFormat},
      {"empty file", "", kReadUnknownFormat},
      {"K without the record structure", std::string("KL\x01\x02\x03 junk\nxyz\n"), kReadUnknownFormat},
      {"unformatted, 32 channels (one full block)", unformatted(32, ramp(32)), kReadUnformatted},
      {"unformatted, 1 channel", unformatted(1, ramp(1)), kReadUnformatted},
      {"ASCII, title KL... with L in column 79", "KL" + std::string(76, 'x') + "L and more\r\n 5\r\n", kReadAscii},
      {"ASCII, title KL... with L in column 79, line ends at column 80",
       "KL" + std::string(76, 'x') + "L\r\n 5\r\n", kReadAscii},
  };
  for (const Case& c : cases) EXPECT_EQ(probeSpectrumBytes(c.bytes), c.code) << c.what;
}

TEST(SpectrumReader, AsciiLineRules) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<float> counts;
  };
  // A blank line uses up no channel. A line with an empty first field does, and its count is the
  // channel number: after 5, the next three lines become 2, 3 and 4. An exponent may also follow D
  // or a bare sign, so 2D2 is 200 and 1.5+2 is 150.
  const Case cases[] = {
      {"CR LF", "T\r\n12\r\n34\r\n", {12, 34}},
      {"LF, last line without end", "T\n12\n34", {12, 34}},
      {"only the first value of a line", "T\n12 34\n56,78\n9/\n", {12, 56, 9}},
      {"number forms", "T\n1.5E3\n2D2\n-3\n+4.\n.5\n1.0e-2\n7d+1\n1.5+2\n", {1500, 200, -3, 4, 0.5f, 0.01f, 70, 150}},
      {"blank lines skipped", "T\n1\n\n   \n\t\n2\n", {1, 2}},
      {"comma or slash gives the channel number", "T\n5\n,7\n  ,\n/\n9\n", {5, 2, 3, 4, 9}},
      {"DOS end-of-file mark", "T\n1\n2\n\x1a\n", {1, 2}},
      {"tabs round a count, CR ending the file", "T\n\t12\t9\n 34\r", {12, 34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Title title;
    ChannelCounts counts{};
    int32_t count = 0;
    ASSERT_EQ(decodeSpectrumBytes(c.file, title, counts, count), kReadAscii);
    ASSERT_EQ(count, int32_t(c.counts.size()));
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_FLOAT_EQ(counts[i], c.counts[i]) << "channel " << i + 1;
    EXPECT_EQ(title.trimmed(), "T");
  }
}

// Every count is its decimal value rounded to double, then to single precision: short forms
// and long ones, ties between two floats, powers of ten at the edge of exact doubles, zero
// with a sign and values that underflow.
TEST(SpectrumReader, CountsRoundAsTheirDoubleValue) {
  // 16777217 is 2^24 + 1, halfway between two floats, and goes to the even one, 16777216.
  // 1.00000005960464477539063 lies just above the tie at 1 + 2^-24; as a double it becomes that
  // tie exactly and then rounds down to 1, where a direct conversion to float would round up.
  const char* const forms[] = {
      "16777217", "16777219", "-33554435", "0.1", "-0", "0.", ".0000001", "1.E2", "123456789012345",
      "1234567890123456", "12345678901234567890", "9.99999999999999", "0.000000000000000000001",
      "1.0000000596046448", "1.00000005960464477539063", "3.4028234E38", "1.17549435E-38",
      "1E-45", "1E-46", "7E22", "7E23", "7E-22", "7E-23", "123.456E-20", "4.5D+10", "1.5-3", "2+022",
      "0E999", "1E-999", "8.589973e9", "6.103515625e-5"};
  std::string file = "T\r\n";
  for (const char* f : forms) file += std::string(f) + "\r\n";
  Title title;
  ChannelCounts counts{};
  int32_t count = 0;
  ASSERT_EQ(decodeSpectrumBytes(file, title, counts, count), kReadAscii);
  ASSERT_EQ(count, int32_t(std::size(forms)));
  for (size_t i = 0; i < std::size(forms); ++i) {
    std::string c = forms[i];
    // strtod knows neither a D exponent nor one without a letter, so these forms are respelled for
    // the expected value only.
    for (char& ch : c)
      if (ch == 'D') ch = 'E';
    if (c == "1.5-3") c = "1.5E-3";
    if (c == "2+022") c = "2E+022";
    const float expected = static_cast<float>(std::strtod(c.c_str(), nullptr));
    // Bits are compared because 0 and -0 are equal as floats, and a lost sign would go unnoticed.
    EXPECT_EQ(std::bit_cast<uint32_t>(counts[i]), std::bit_cast<uint32_t>(expected)) << forms[i];
  }
}

// Count lines of digits alone, as the short path reads them, against the double converter:
// every length up to beyond the exact doubles, blanks before, every ending.
TEST(SpectrumReader, DigitLinesReadAsTheirDoubleValue) {
  std::mt19937_64 random(20261225);
  const char* const endings[] = {"\r\n", "\n", " 5\n", "\t\n", ",7\r\n", "/\n", "   \r\n"};
  std::string file = "T\r\n";
  std::vector<std::string> digits;
  for (int i = 0; i < kMaxChannels - 1; ++i) {
    // Lengths run from 1 to 18 digits. Doubles hold all whole numbers only up to 2^53, about
    // 9.0E15, so the longest lines also test the rounding.
    const int length = 1 + static_cast<int>(random() % 18);
    std::string d;
    for (int k = 0; k < length; ++k) d += static_cast<char>('0' + random() % 10);
    digits.push_back(d);
    file += std::string(random() % 3, ' ') + d + endings[random() % std::size(endings)];
  }
  file += "123";  // the last line, without an end and too short for eight bytes at once
  digits.push_back("123");
  Title title;
  ChannelCounts counts{};
  int32_t count = 0;
  ASSERT_EQ(decodeSpectrumBytes(file, title, counts, count), kReadAscii);
  ASSERT_EQ(count, kMaxChannels);
  for (int i = 0; i < kMaxChannels; ++i) {
    const float expected = static_cast<float>(std::strtod(digits[static_cast<size_t>(i)].c_str(), nullptr));
    ASSERT_EQ(std::bit_cast<uint32_t>(counts[static_cast<size_t>(i)]), std::bit_cast<uint32_t>(expected)) << digits[i];
  }
  // A small file reaches the same unended line at channel 6, far below the capacity. The variables
  // still hold the first result, so a count of 6 also shows that decoding sets it afresh.
  std::string tail = "T\n";
  for (int i = 0; i < 5; ++i) tail += " " + digits[static_cast<size_t>(i)] + "\n";
  tail += "123";
  ASSERT_EQ(decodeSpectrumBytes(tail, title, counts, count), kReadAscii);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(counts[5], 123.0f);
}

TEST(SpectrumReader, AsciiTitleAndCapacity) {
  std::string file = std::string(80, 'x') + "\r\n";
  for (int i = 1; i <= 1500; ++i) file += " " + std::to_string(i * 2) + "\r\n";
  // Reading on past channel 1024 would meet this line and fail with kReadCountFailed; the surplus
  // counts before it are dropped without an error.
  file += "not read\r\n";
  Title title;
  ChannelCounts counts{};
  int32_t count = 0;
  ASSERT_EQ(decodeSpectrumBytes(file, title, counts, count), kReadAscii);
  EXPECT_EQ(count, 1024);
  EXPECT_EQ(counts[1023], 2048.0f);
  EXPECT_EQ(title.str(), std::string(72, 'x'));
}

// Every failure leaves the destinations as they were.
TEST(SpectrumReader, DamagedFilesTable) {
  std::string good = unformatted(40, ramp(40));
  std::string badTrailer = good;
  // 79 is the file mark plus the framed header (1 + 78); 129 skips the block's leading mark and
  // its 128 data bytes.
  badTrailer[79 + 129] = 0x7F;  // trailing mark of the count record's first block
  std::vector<io::Record> shortCounts = unformattedSpectrumRecords(Title("X"), ramp(40).data(), 40);
  shortCounts[1].resize(36);
  std::string noCountRecord = io::encodeRecords({shortCounts[0]});
  struct Case {
    const char* what;
    std::string bytes;
    int32_t code;
  };
  // The ASCII damage sits in the second count, after a valid 1, so a decoder that stored values as
  // it went would be caught below. 1E39 fits a double but exceeds the largest float, about 3.4E38.
  const Case cases[] = {
      {"more than 1024 channels announced", unformatted(1025, ramp(1025)), kReadCountFailed},
      {"count record shorter than announced", io::encodeRecords(shortCounts), kReadCountFailed},
      {"truncated count record", good.substr(0, good.size() - 20), kReadCountFailed},
      {"wrong block mark", badTrailer, kReadCountFailed},
      {"no count record", noCountRecord, kReadCountFailed},
      {"header record too short", io::encodeRecords({io::Record(40, 0x20), io::Record(200, 0)}), kReadTitleFailed},
      {"negative channel count", unformatted(-3, {}), kReadNoChannels},
      {"zero channels", unformatted(0, {}), kReadNoChannels},
      {"ASCII title only", "T\r\n", kReadNoChannels},
      {"ASCII count not a number", "T\r\n1\r\n2x\r\n", kReadCountFailed},
      {"ASCII count beyond single precision", "T\r\n1\r\n1E39\r\n", kReadCountFailed},
      {"ASCII repeat count", "T\r\n1\r\n3*5\r\n", kReadCountFailed},
      {"ASCII CR inside a count line", "T\r\n1\r\n2\r3\r\n", kReadCountFailed},
      {"neither format", "T\r\nabc\r\n", kReadUnknownFormat},
  };
  for (const Case& c : cases) {
    Title title("KEEP");
    ChannelCounts counts;
    counts.fill(-7.0f);
    int32_t count = 99;
    EXPECT_EQ(decodeSpectrumBytes(c.bytes, title, counts, count), c.code) << c.what;
    EXPECT_EQ(title.trimmed(), "KEEP") << c.what;
    EXPECT_EQ(count, 99) << c.what;
    for (float v : counts) ASSERT_EQ(v, -7.0f) << c.what;
  }
}

TEST(SpectrumReader, ErrorTextsAndSearchPattern) {
  EXPECT_EQ(readerErrorText(-1), " FILE NOT FOUND ERROR NO:[-1]");
  EXPECT_EQ(readerErrorText(-3), " FILE NOT FOUND ERROR NO:[-3]");
  for (int code : {-2, -4, -5, -6}) EXPECT_EQ(readerErrorText(code), " FILE FORMAT ERROR NO:[" + std::to_string(code) + "]");

  struct Case {
    const char* dir;
    int option4;
    const char* pattern;
  };
  // Option 4 selects the extension, 1 for ASC and 0 for UNF, but only when the directory ends in a
  // backslash: "A:" with option 1 gets a backslash and *.*, not *.ASC.
  const Case cases[] = {
      {"A:", 1, "A:\\*.*"},   {"A:\\", 1, "A:\\*.ASC"}, {"A:\\", 0, "A:\\*.UNF"},
      {"A:\\", 7, "A:\\*.*"}, {"", 0, "\\*.*"},         {"C:\\SPECTRA\\", 0, "C:\\SPECTRA\\*.UNF"},
  };
  for (const Case& c : cases) {
    initWorkingState();
    profile.spectrumDir = c.dir;
    profile.option(4) = c.option4;
    EXPECT_EQ(spectrumSearchPattern(), c.pattern) << c.dir << " option 4 = " << c.option4;
  }
}

// A spectrum is divided when it has 1024 channels and a negative first count. That count holds n
// as -(n + 1), so -1 becomes 0 and -11 becomes 10, and the channel count is halved. The same -1 in
// 1000 channels is left alone.
TEST(SpectrumReader, FinishMarksDividedSpectraAndSetsBounds) {
  struct Case {
    int32_t count;
    float first;
    bool divided;
    int32_t channels;
    float firstAfter;
  };
  const Case cases[] = {
      {1024, -1.0f, true, 512, 0.0f},
      {1024, -11.0f, true, 512, 10.0f},
      {1024, 5.0f, false, 1024, 5.0f},
      {1000, -1.0f, false, 1000, -1.0f},
  };
  for (const Case& c : cases) {
    initWorkingState();
    // Option 4 and the flag start out wrong on purpose, so the checks pass only if
    // finishSpectrumLoad() writes both.
    profile.option(4) = 7;
    flags.divided = !c.divided;
    spectrum.channelCount = c.count;
    for (int i = 0; i < c.count; ++i) spectrum.counts[size_t(i)] = 100.0f + float(i % 50);
    spectrum.counts[0] = c.first;
    finishSpectrumLoad(kReadAscii);
    EXPECT_EQ(flags.divided, c.divided);
    EXPECT_EQ(spectrum.channelCount, c.channels);
    EXPECT_EQ(spectrum.counts[0], c.firstAfter);
    EXPECT_EQ(spectrum.fitFirst, 6);
    EXPECT_EQ(spectrum.fitLast, c.channels - 5);
    EXPECT_EQ(profile.option(4), kReadAscii);
    EXPECT_TRUE(flags.hasSpectrum);
    // The other counts run from 100 to 149, giving 149 + 2.45 = 151.45. Channel 1 holds 0, 10, 5
    // or -1 by now; taken as the minimum, it would widen the range and raise this value.
    EXPECT_FLOAT_EQ(spectrum.displayMax, 149.0f + 0.05f * 49.0f);
  }
}

// Drive A: leads into the workspace, and case does not matter in the path. A directory and an
// empty name end like a missing file: kReadCannotOpen, failed set and count still 0.
TEST(SpectrumReader, ReadsFilesByDosName) {
  test::Workspace ws;
  ws.write("SPECTRA/SP1.UNF", unformatted(4, ramp(4, 10.0f), "from disk"));
  ws.write("SP2.ASC", "two\r\n5\r\n6\r\n");
  std::filesystem::create_directories(ws.path("ADIR"));
  struct Case {
    const char* path;
    int32_t code;
    int32_t count;
  };
  const Case cases[] = {
      {"A:\\SPECTRA\\SP1.UNF", kReadUnformatted, 4},
      {"a:\\spectra\\sp1.unf", kReadUnformatted, 4},
      {"A:\\SP2.ASC", kReadAscii, 2},
      {"A:\\MISSING.ASC", kReadCannotOpen, 0},
      {"A:\\ADIR", kReadCannotOpen, 0},
      {"", kReadCannotOpen, 0},
  };
  for (const Case& c : cases) {
    Title title;
    ChannelCounts counts{};
    int32_t count = 0;
    bool failed = false;
    int32_t code = 9;
    readSpectrumFile(FileName(c.path), title, counts, count, failed, code);
    EXPECT_EQ(code, c.code) << c.path;
    EXPECT_EQ(failed, c.code < 0) << c.path;
    EXPECT_EQ(count, c.count) << c.path;
    if (c.code >= 0) {
      EXPECT_EQ(probeSpectrumFormat(FileName(c.path)), c.code);
    }
  }
  EXPECT_EQ(probeSpectrumFormat(FileName("A:\\MISSING.ASC")), kReadCannotOpen);
}

}  // namespace
}  // namespace qfv
