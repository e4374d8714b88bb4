/*
 * Tests the three analyser protocols, ND, IMA and ICA, below the level of the dialog. Each test
 * feeds a character stream to COM1, calls a receive function on the working spectrum and compares
 * the channels, the channel count and the result flag. Most streams come through a
 * pseudo-terminal; line errors, which that cannot easily produce, come from a scripted device. The
 * channel count is both input and output: it holds the number wanted before the call and normally
 * the number received afterwards. Result flags start at the opposite of the expected value
 * wherever a test looks for one outcome, so a function that never sets them is caught.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "dos/bios_serial.h"
#include "state/state.h"
#include "platform/serial_port.h"
#include "dialogs/serial_transfer_dialog.h"
#include "spectrum/analyser_protocols.h"
#include "tests/support/serial_analyser.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

using namespace std::string_literals;

// A line that delivers characters with chosen line-status errors, then times out.
class ScriptedLine : public SerialDevice {
 public:
  struct Item {
    uint8_t ch;
    uint8_t errors;
  };
  explicit ScriptedLine(std::vector<Item> items) : items_(std::move(items)) {}
  bool receive(std::chrono::milliseconds, uint8_t& ch, uint8_t& errors) override {
    // The end of the script counts as a time-out at once, without waiting for the given duration.
    if (next_ >= items_.size()) return false;
    ch = items_[next_].ch;
    // The index moves on only here, after both fields of the item have been read.
    errors = items_[next_++].errors;
    return true;
  }
  bool send(uint8_t, std::chrono::milliseconds) override { return true; }
  uint8_t lineStatus() override { return kLineHoldingEmpty | kLineShiftEmpty; }

 private:
  std::vector<Item> items_;
  size_t next_ = 0;
};

std::vector<ScriptedLine::Item> plain(const std::string& text) {
  std::vector<ScriptedLine::Item> items;
  // Going through unsigned char keeps bytes from 0x80 up positive.
  for (unsigned char c : text) items.push_back({c, 0});
  return items;
}

struct AttachedLine {
  explicit AttachedLine(std::vector<ScriptedLine::Item> items) {
    serialPorts().attach(0, std::make_unique<ScriptedLine>(std::move(items)));
  }
  // Removing the device at the end of the scope gives each loop pass a fresh script.
  ~AttachedLine() { closeSerialPorts(); }
};

// Prepares COM1 on the pseudo-terminal and the spectrum as the transfer command leaves it.
void prepare(int32_t wanted) {
  // Initialises the port, which is what opens the device; a scripted line is attached instead and
  // does not need this.
  int32_t word = 0x00E3;
  serialBios(0, word);
  // One count is the shortest useful wait, since many streams below are meant to run into the
  // time-out.
  setSerialTimeout(0, 1);
  spectrum.channelCount = wanted;
  spectrum.counts.fill(0.0f);
}

std::vector<float> counts(int32_t n) {
  // A negative channel count gives an empty list instead of an iterator before the start of the
  // array.
  return std::vector<float>(spectrum.counts.begin(), spectrum.counts.begin() + std::max(n, 0));
}

std::vector<float> ramp(int n, float start) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = start + 7.0f * static_cast<float>(i);
  return v;
}

TEST(HexDigitValue, CapitalHexDigitsOnly) {
  // The characters just outside the digit and letter ranges are included, as are negative values
  // and 256 + '0', which would pass for a digit if it were cut to one byte.
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', -1}, {'f', -1}, {'G', -1},
      {'/', -1}, {':', -1}, {'@', -1}, {' ', -1}, {-1, -1}, {-2, -1}, {256 + '0', -1}};
  for (auto [c, value] : cases) EXPECT_EQ(hexDigitValue(c), value) << c;
}

TEST(NdCodes, TwoDigitsEachFromOptionsSevenAndEight) {
  struct Case {
    int32_t option7, option8;
    NdCodes codes;
  };
  // Each option is read as six decimal digits with leading zeros: 91200 is 09 12 00 and 580013 is
  // 58 00 13, which give the six codes in order.
  const std::vector<Case> cases = {
      {91200, 580013, {9, 12, 0, 58, 0, 13}},
      {0, 0, {0, 0, 0, 0, 0, 0}},
      {999999, 10203, {99, 99, 99, 1, 2, 3}},
      {50102, 440000, {5, 1, 2, 44, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeNdCodes(c.option7, c.option8), c.codes) << c.option7 << " " << c.option8;
}

struct NdCase {
  const char* what;
  std::string stream;
  int32_t zeroChannel;
  NdCodes codes;
  std::vector<float> counts;
};

TEST(NdReception, LinesGiveTheseChannels) {
  const NdCodes standard;
  NdCodes startCode;
  startCode.nbl2 = 2;
  NdCodes commaEnds;
  commaEnds.eor = ',';
  // In the standard form a value is nine characters wide: six blanks and 123, or 000000123. With a
  // start code set, even a complete-looking 999 before it is ignored. The stream with the NUL
  // needs a string literal with a length, as a plain one would end at the NUL.
  const std::vector<NdCase> cases = {
      {"colon, six blanks, 123, six blanks, 456", ":      123      456\r", 0, standard, {123, 456}},
      {"zero channel 1 cleared when the second value arrives", ":      123      456\r", 1, standard, {0, 456}},
      {"zero channel on the last value", ":      123      456\r", 2, standard, {123, 0}},
      {"zero channel beyond the count", ":      123      456\r", 3, standard, {123, 456}},
      {"form feeds are not counted", ":   \f   123\f      456\r", 0, standard, {123, 456}},
      {"a NUL abandons its line", ":   12\0:      123      456\r"s, 0, standard, {123, 456}},
      {"one value a line", ":      123\r:      456\r", 0, standard, {123, 456}},
      {"digits filling the width", ":000000123000000456\r", 0, standard, {123, 456}},
      {"the start code is waited for", "junk:      999\x02:      123      456\r", 0, startCode, {123, 456}},
      {"the early end code", ":12,34,\r", 0, commaEnds, {12, 34}},
  };
  for (const NdCase& c : cases) {
    test::Session s;
    test::PtyAnalyser analyser;
    analyser.send(c.stream);
    prepare(2);
    // Starts as true, so a success has to clear it.
    bool failed = true;
    receiveNd(spectrum, 0, c.zeroChannel, c.codes, consoleTransferCallbacks(0), failed);
    EXPECT_FALSE(failed) << c.what;
    EXPECT_EQ(spectrum.channelCount, 2) << c.what;
    EXPECT_EQ(counts(2), c.counts) << c.what;
  }
}

TEST(NdReception, TimeoutAnsweredNoKeepsTheChannelsReceived) {
  test::Session s("N");
  test::PtyAnalyser analyser;
  const std::vector<float> sent = ramp(200, 1000.0f);
  analyser.send(test::ndLines(sent.data(), 200));
  // Asks for 512 channels where only 200 arrive. Answering N then counts as success with a shorter
  // spectrum.
  prepare(512);
  bool failed = true;
  receiveNd(spectrum, 0, 1, NdCodes{}, consoleTransferCallbacks(0), failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(spectrum.channelCount, 200);
  std::vector<float> expected = sent;
  // Channel 1 is the zero channel in this call, so its value 1000 is cleared even though the
  // transfer ended early.
  expected[0] = 0.0f;
  EXPECT_EQ(counts(200), expected);
  EXPECT_EQ(spectrum.counts[200], 0.0f);
  const std::string question = " Timeout...   Y(es) to start from chnl 1: ";
  EXPECT_EQ(s.at(1, 23, question.size()), question);
  EXPECT_EQ(s.keysLeft(), 0u);
}

TEST(NdReception, TimeoutAnsweredYesStartsAgainFromChannelOne) {
  test::Session s;
  test::PtyAnalyser analyser;
  const std::vector<float> first = ramp(3, 500.0f);
  const std::vector<float> second = ramp(4, 20.0f);
  // The analyser starts again while the user answers the question.
  test::KeysWithAction keys("Y", 1, [&] { analyser.send(test::ndLines(second.data(), 4)); });
  // Replaces the session's keyboard with one that triggers the second stream when Y is read, so
  // the new data cannot arrive before the question is asked.
  resetPc(&keys);
  analyser.send(test::ndLines(first.data(), 3));
  // Four channels are wanted but the first stream has three, which forces the time-out. The
  // restart must then overwrite all three.
  prepare(4);
  bool failed = true;
  receiveNd(spectrum, 0, 0, NdCodes{}, consoleTransferCallbacks(0), failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(spectrum.channelCount, 4);
  EXPECT_EQ(counts(4), second);
  EXPECT_EQ(s.at(1, 23, 45), " Timeout...   Y(es) to start from chnl 1:  Y ");  // the bell is heard, not shown
}

TEST(NdReception, LineErrorFailsOrStartsAgain) {
  for (const char* answer : {"N", "y"}) {
    test::Session s(answer);
    std::vector<ScriptedLine::Item> items = plain(":     ");
    items.push_back({'7', kLineFraming});
    // What follows the bad character is a complete line, which serves as the new start when the
    // user answers y. Answering N after a line error fails, unlike N after a time-out.
    for (auto item : plain(":      123      456\r")) items.push_back(item);
    AttachedLine line(items);
    spectrum.channelCount = 2;
    spectrum.counts.fill(0.0f);
    bool failed = false;
    receiveNd(spectrum, 0, 0, NdCodes{}, consoleTransferCallbacks(0), failed);
    EXPECT_TRUE(s.shows(" COM-line error. Y(es) to start from chnl 1: ")) << answer;
    if (answer[0] == 'N') {
      EXPECT_TRUE(failed);
    } else {
      EXPECT_FALSE(failed);
      EXPECT_EQ(counts(2), (std::vector<float>{123, 456}));
    }
  }
}

TEST(NdReception, PortOtherThanComOneOrTwoIsRefused) {
  test::Session s("x");
  bool failed = false;
  // Ports count from 0, so 2 is the third port. It is refused with a message before any device is
  // needed, and x is the key the message waits for.
  receiveNd(spectrum, 2, 0, NdCodes{}, consoleTransferCallbacks(2), failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(s.at(1, 23, 45), " COM1 & 2 supported. Run SETUP. Hit any key  ");
  EXPECT_EQ(s.keysLeft(), 0u);
}

struct ImaCase {
  const char* what;
  std::string stream;
  bool failed;
  std::vector<float> counts;
  int32_t sector;
};

TEST(ImaReception, DumpLinesGiveTheseChannels) {
  // A dump line is an address and its data words. Only the low 24 bits of a word count, so
  // FF000020 gives 32. The first address tells the sector, C000 for 1 and D000 for 2, and
  // characters before it are skipped. Each stream ends long before the sector does, so all of them
  // fail, but the channels already read are kept and counted.
  const std::vector<ImaCase> cases = {
      {"one line, then nothing", "C000 00000010 FF000020\r\n", true, {16, 32}, 1},
      {"wrong first address", "C008 00000010 FF000020\r\n", true, {}, 1},
      {"a line of one word", "C000 00000010\r\n", true, {16}, 1},
      {"a line of three words", "C000 00000010 00000020 00000030\r\n", true, {16, 32, 48}, 1},
      {"sector 2 after noise", "xyD000 00ABCDEF 00000001\r\nD008 00000002 00000003\r\n", true,
       {float(0xABCDEF), 1, 2, 3}, 2},
      {"a digit that is not hexadecimal", "C000 0000001G 00000000\r\n", true, {}, 1},
      {"small letters are not digits", "C000 000000ff 00000000\r\n", true, {}, 1},
  };
  for (const ImaCase& c : cases) {
    test::Session s;
    test::PtyAnalyser analyser;
    analyser.send(c.stream);
    prepare(512);
    int32_t sector = 0;
    bool failed = !c.failed;
    receiveIma(spectrum, 0, sector, failed, consoleTransferCallbacks(0));
    EXPECT_EQ(failed, c.failed) << c.what;
    EXPECT_EQ(sector, c.sector) << c.what;
    EXPECT_EQ(spectrum.channelCount, static_cast<int32_t>(c.counts.size())) << c.what;
    EXPECT_EQ(counts(spectrum.channelCount), c.counts) << c.what;
  }
}

TEST(ImaReception, WholeSectorCompletesWithoutFailure) {
  test::Session s;
  test::PtyAnalyser analyser;
  std::string dump;
  // 512 lines of two words fill all 1024 channels, and the addresses rise by 8 to CFF8. The first
  // word of a line has AB in its top byte, which must be dropped, so index i of the array ends up
  // holding i.
  for (int line = 0; line < 512; ++line) {
    char text[40];
    std::snprintf(text, sizeof text, "%04X %08X %08X\r\n", 0xC000 + 8 * line, 0xAB000000u + 2 * line, 2 * line + 1);
    dump += text;
  }
  // The dump is 512 lines of 24 characters, 12288 in all, so it is sent while receiveIma reads
  // instead of being queued first.
  analyser.sendInBackground(dump);
  prepare(300);
  int32_t sector = 0;
  bool failed = true;
  receiveIma(spectrum, 0, sector, failed, consoleTransferCallbacks(0));
  EXPECT_FALSE(failed);
  // The whole sector is read, but the channel count stays at the 300 asked for.
  EXPECT_EQ(spectrum.channelCount, 300);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(spectrum.counts[static_cast<size_t>(i)], float(i)) << i;
}

struct IcaCase {
  std::string stream;
  int32_t wanted;
  std::vector<float> counts;  // also the channel count at the end
};

TEST(IcaReception, ColonStreamsGiveTheseChannels) {
  // A colon closes one channel and opens the next, and text before the first colon is dropped. A
  // channel containing something other than digits becomes 0, as 1x7 does. On a time-out the open
  // channel counts too: the fifth row wants five, gets three and ends with four, the last being 0.
  const std::vector<IcaCase> cases = {
      {":5:17:9:", 3, {5, 17, 9}},
      {":5:1x7:9:", 3, {5, 0, 9}},
      {"\n:5:17:9:", 3, {5, 17, 9}},
      {"#12:5:17:", 3, {5, 17, 0}},   // time-out: the channel in progress is counted
      {":5:17:9:", 5, {5, 17, 9, 0}},
      {":5:17", 3, {5, 17}},
  };
  for (const IcaCase& c : cases) {
    test::Session s;
    test::PtyAnalyser analyser;
    analyser.send(c.stream);
    prepare(c.wanted);
    bool stopped = true;
    receiveIca(spectrum, 0, stopped, consoleTransferCallbacks(0));
    // Running into a time-out is not a stop; only a key or a line error sets this flag.
    EXPECT_FALSE(stopped) << c.stream;
    EXPECT_EQ(counts(spectrum.channelCount), c.counts) << c.stream;
  }
}

TEST(IcaReception, KeyWhileWaitingStopsTheTransfer) {
  // ESC, ENTER and Ctrl-C stop the reception, while x is read and ignored until the ESC after it
  // arrives.
  for (const char* keys : {"<ESC>", "\n", "<C-C>", "x<ESC>"}) {
    test::Session s(keys);
    s.frontEnd().deliverOnPoll = true;
    test::PtyAnalyser analyser;
    prepare(3);
    bool stopped = false;
    receiveIca(spectrum, 0, stopped, consoleTransferCallbacks(0));
    EXPECT_TRUE(stopped) << keys;
    EXPECT_EQ(s.keysLeft(), 0u) << keys;
    EXPECT_EQ(s.at(2, 24, 25), "   Timeout...            ") << keys;
  }
}

TEST(IcaReception, LineStatusErrorStopsWithItsMessage) {
  test::Session s("k");
  std::vector<ScriptedLine::Item> items = plain(":5:1");
  // The parity error hits in the middle of the second channel. Unlike ND, this protocol offers no
  // restart: k only dismisses the message.
  items.push_back({'7', kLineParity});
  AttachedLine line(items);
  spectrum.channelCount = 3;
  spectrum.counts.fill(0.0f);
  bool stopped = false;
  receiveIca(spectrum, 0, stopped, consoleTransferCallbacks(0));
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(s.shows("  Line status error.  Any key to continue"));
  EXPECT_EQ(s.keysLeft(), 0u);
}

}  // namespace
}  // namespace qfv
