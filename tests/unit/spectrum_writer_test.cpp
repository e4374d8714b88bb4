/*
 * Pins down the two output forms of a spectrum, framed binary records and ASCII lines, to the
 * exact byte or character. The first tests compare single counts and whole files with values
 * worked out by hand; the last sends one spectrum through both forms and back through the reader,
 * so a change to either side that breaks the pairing shows up there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "spectrum/spectrum_reader.h"
#include "dialogs/working_forms.h"
#include "spectrum/spectrum_writer.h"

namespace qfv {
namespace {

// Taking ints allows values such as 0x82 without a narrowing error, and push_back keeps zero
// bytes, at which a string literal would end.
std::string bytesOf(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string le32(uint32_t v) { return bytesOf({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }

TEST(SpectrumWriter, CountTextTable) {
  struct Case {
    float value;
    const char* text;
  };
  // Whole-number texts start with a blank, except the bare 0. Values from 1.0E8 up and tiny ones
  // switch to 14 characters with eight digits, where a minus sign takes the place of the leading
  // 0. Adding 0.5 in single precision would spoil the odd counts: 8388609.5 is no float and would
  // round to 8388610.
  const Case cases[] = {
      {0.0f, "0"},
      {-0.0f, "0"},
      {12.5f, " 13"},
      {12.4f, " 12"},
      {-12.5f, " -13"},
      {-0.3f, " -0"},
      {0.3f, " 0"},
      {1.0E-4f, " 0"},
      {1000234.0f, " 1000234"},
      {99999992.0f, " 99999992"},
      {1.0E8f, "0.10000000E+09"},
      {2.0E8f, "0.20000000E+09"},
      {-5.0E-5f, "-.49999999E-04"},  // the exact binary values
      {4.0E-5f, "0.39999999E-04"},
      {-3.0E20f, "-.30000001E+21"},
      {8388609.0f, " 8388609"},  // odd counts above 2^23 stay odd
      {16777215.0f, " 16777215"},
      {-16777213.0f, " -16777213"},
      {4194304.5f, " 4194305"},  // a half away from zero
      {-2.5f, " -3"},
      {123456789.0f, "0.12345679E+09"},
      {100000008.0f, "0.10000001E+09"},
  };
  for (const Case& c : cases) EXPECT_EQ(countText(c.value), c.text) << c.value;
  EXPECT_EQ(countText(INFINITY), std::string(14, '*'));
}

TEST(SpectrumWriter, ThreeChannelUnformattedFileIsByteExact) {
  const float counts[3] = {1.0f, -2.5f, 1.0E6f};
  Title title("FE");
  std::string file = io::encodeRecords(unformattedSpectrumRecords(title, counts, 3));
  std::string expected = bytesOf({0x4B, 0x4C}) + le32(3) + "FE" + std::string(70, ' ') + bytesOf({0x4C, 0x0C}) +
                         le32(0x3F800000) + le32(0xC0200000) + le32(0x49742400) + bytesOf({0x0C, 0x82});
  EXPECT_EQ(file, expected);
  EXPECT_EQ(file.size(), 94u);
}

TEST(SpectrumWriter, FramingOf512Channels) {
  std::vector<float> counts(512, 7.0f);
  std::string file = io::encodeRecords(unformattedSpectrumRecords(Title("T"), counts.data(), 512));
  // 512 counts take 2048 bytes, exactly 16 blocks of 128, so the last block is full as well and
  // only its mark, 80 instead of 81 hex, tells that the record ends.
  ASSERT_EQ(file.size(), 1u + 78u + 15u * 130u + 130u + 1u);
  // Record 2: fifteen full blocks marked 81 hex, then one of 128 bytes marked 80 hex.
  size_t p = 79;
  for (int block = 0; block < 15; ++block, p += 130) {
    EXPECT_EQ(uint8_t(file[p]), 0x81);
    EXPECT_EQ(uint8_t(file[p + 129]), 0x81);
  }
  EXPECT_EQ(uint8_t(file[p]), 0x80);
  EXPECT_EQ(uint8_t(file[p + 129]), 0x80);
  EXPECT_EQ(uint8_t(file.back()), 0x82);
}

TEST(SpectrumWriter, EmptySpectrumHasAnEmptyCountRecord) {
  std::string file = io::encodeRecords(unformattedSpectrumRecords(Title(), nullptr, 0));
  EXPECT_EQ(file.substr(79), bytesOf({0x00, 0x00, 0x82}));
}

TEST(SpectrumWriter, AsciiLines) {
  const float counts[3] = {0.0f, 41.6f, 2.0E8f};
  std::vector<std::string> lines = asciiSpectrumLines(Title("TITLE"), counts, 3);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "TITLE" + std::string(67, ' '));
  EXPECT_EQ(lines[1], "0");
  EXPECT_EQ(lines[2], " 42");
  EXPECT_EQ(lines[3], "0.20000000E+09");
}

// What the writers produce, the reader gives back.
TEST(SpectrumWriter, RoundTripsThroughTheReader) {
  ChannelCounts in{};
  // Rounded because the ASCII form writes whole numbers here and a fraction would not come back.
  // The two special channels add the bare 0 and the E form, and 3.0E9 survives eight digits
  // exactly.
  for (int i = 0; i < 700; ++i) in[size_t(i)] = std::round(1.0E6f + 1000.0f * std::sin(0.1f * float(i)));
  in[3] = 0.0f;
  in[4] = 3.0E9f;
  Title title("round trip");
  for (bool ascii : {false, true}) {
    std::string file;
    if (ascii) {
      for (const std::string& line : asciiSpectrumLines(title, in.data(), 700)) file += line + "\r\n";
    } else {
      file = io::encodeRecords(unformattedSpectrumRecords(title, in.data(), 700));
    }
    ChannelCounts out{};
    Title readTitle;
    int32_t count = 0;
    EXPECT_EQ(decodeSpectrumBytes(file, readTitle, out, count), ascii ? kReadAscii : kReadUnformatted);
    EXPECT_EQ(count, 700);
    EXPECT_EQ(readTitle, title);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(out[size_t(i)], in[size_t(i)]) << "channel " << i + 1 << " ascii " << ascii;
  }
}

}  // namespace
}  // namespace qfv
