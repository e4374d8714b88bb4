/*
 * Tests the serial port layer from the line settings up to the BIOS-style calls. The first tests
 * cover pure decoding: a parameter byte into termios settings, and marked input into characters
 * with their errors. The others go through serialBios, either with a pseudo-terminal as the far
 * end or with a device object attached directly. A port must be initialised before it can receive,
 * and the ports with their time-out counts are shared state that a test has to leave in order.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "dos/bios_serial.h"
#include "platform/serial_port.h"
#include "tests/support/serial_analyser.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One parameter byte and what it must decode to. From the top, three bits choose the speed, two
// the parity, one the stop bits and two the data bits. For example 0x5E is 010 11 1 10: 300 baud,
// even parity, 2 stop bits, 7 data bits.
struct LineCase {
  uint8_t byte;
  int32_t baud;
  speed_t speed;
  char parity;
  int stopBits;
  int dataBits;
  tcflag_t size;
};

class LineParameterByte : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineParameterByte, BecomesTheseTermiosSettings) {
  const LineCase& c = GetParam();
  const LineSettings s = decodeLineParameters(c.byte);
  EXPECT_EQ(s, (LineSettings{c.baud, c.parity, c.stopBits, c.dataBits}));
  termios t{};
  // The structure starts with the modes a terminal usually has, and with flow control on, so the
  // checks below prove that they are cleared and not merely never set.
  t.c_lflag = ICANON | ECHO | ISIG;
  t.c_iflag = ICRNL | IXON | IGNPAR;
  t.c_cflag = CRTSCTS;
  applyLineSettings(s, t);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(t.c_cflag & CSIZE, c.size);
  EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity != 'N');
  EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parity == 'O');
  EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity != 'N');
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stopBits == 2);
  // Raw, modem lines ignored, no flow control, errors marked.
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IGNPAR | ISTRIP), 0u);
  EXPECT_NE(t.c_iflag & PARMRK, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LineParameterByte, ::testing::Values(
    LineCase{0x03, 110,  B110,  'N', 1, 8, CS8},
    LineCase{0x22, 150,  B150,  'N', 1, 7, CS7},
    LineCase{0x5E, 300,  B300,  'E', 2, 7, CS7},
    LineCase{0x6B, 600,  B600,  'O', 1, 8, CS8},
    LineCase{0x91, 1200, B1200, 'N', 1, 6, CS6},   // parity bits 10 mean none
    LineCase{0xA4, 2400, B2400, 'N', 2, 5, CS5},
    LineCase{0xC3, 4800, B4800, 'N', 1, 8, CS8},   // the profile's default 195
    LineCase{0xFB, 9600, B9600, 'E', 1, 8, CS8},
    LineCase{0xE3, 9600, B9600, 'N', 1, 8, CS8}));
// clang-format on

struct MarkCase {
  // Input as the terminal driver delivers it with error marking on: FF FF is a real FF, FF 00 c is
  // character c received with an error, and FF 00 00 is a break. FF followed by anything else is
  // taken as a plain FF.
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint8_t, MarkedInput::Kind>> characters;
};

TEST(MarkedInput, SplitsMarksFromCharacters) {
  using K = MarkedInput::Kind;
  const std::vector<MarkCase> cases = {
      {{'A', 'B'}, {{'A', K::kPlain}, {'B', K::kPlain}}},
      {{0xFF, 0xFF, 'x'}, {{0xFF, K::kPlain}, {'x', K::kPlain}}},
      {{0xFF, 0x00, 'q', 'r'}, {{'q', K::kError}, {'r', K::kPlain}}},
      {{0xFF, 0x00, 0x00}, {{0x00, K::kBreak}}},
      {{0xFF, 0x41}, {{0xFF, K::kPlain}, {0x41, K::kPlain}}},
      {{'a', 0xFF}, {{'a', K::kPlain}}},        // the mark's start waits for its rest
      {{'a', 0xFF, 0x00}, {{'a', K::kPlain}}},
  };
  for (const MarkCase& c : cases) {
    MarkedInput in;
    in.append(c.bytes.data(), c.bytes.size());
    std::vector<std::pair<uint8_t, K>> got;
    uint8_t ch = 0;
    K kind = K::kPlain;
    while (in.next(ch, kind)) got.emplace_back(ch, kind);
    EXPECT_EQ(got, c.characters) << "input of " << c.bytes.size() << " bytes starting " << int(c.bytes[0]);
  }
  // A mark split between two reads is decoded once its rest arrives.
  MarkedInput in;
  // After FF 00 the next byte decides between a break and a bad character, so next() must hold
  // both bytes back instead of returning one.
  const uint8_t first[] = {0xFF, 0x00};
  const uint8_t rest[] = {'z'};
  uint8_t ch = 0;
  K kind = K::kPlain;
  in.append(first, 2);
  EXPECT_FALSE(in.next(ch, kind));
  in.append(rest, 1);
  ASSERT_TRUE(in.next(ch, kind));
  EXPECT_EQ(ch, 'z');
  EXPECT_EQ(kind, K::kError);
}

// The call writes its answer over the request word. The high byte of a request selects the
// function: 0 initialises, 1 sends the low byte, 2 receives and 3 reads the status. An answer of
// 0x8000 or more means a time-out.
int32_t bios(int port, int32_t word) {
  serialBios(port, word);
  return word;
}

TEST(SerialBios, ReceivesAndSendsThroughTheHostDevice) {
  test::Session s;
  test::PtyAnalyser analyser;
  EXPECT_LT(bios(0, 0x00E3), 0x8000);  // initialise: no time-out bit
  // FF is the byte that starts an error mark, and CR and LF are the ones a terminal would
  // translate, so these show that the line passes every byte unchanged.
  analyser.send(std::string("A\xFF\r\n", 4));
  EXPECT_NE(bios(0, 0x0300) & (kLineDataReady << 8), 0);
  for (int expected : {int('A'), 0xFF, int('\r'), int('\n')}) EXPECT_EQ(bios(0, 0x0200), expected);
  const int32_t sent = bios(0, 0x0100 + 'Z');
  EXPECT_LT(sent, 0x7FFF);
  EXPECT_EQ(sent & 0xFF, 'Z');
  EXPECT_EQ(analyser.received(), "Z");
  // All four characters have been read, so the data-ready bit must be gone.
  EXPECT_EQ(bios(0, 0x0300) & (kLineDataReady << 8), 0);
}

TEST(SerialBios, ReceiveWaitsTheTimeoutCountThenReportsTimeout) {
  test::Session s;
  // Each time-out count lasts 0.02 seconds here, so five counts take about 100 ms. The bound of 90
  // ms leaves room for timer inaccuracy.
  test::PtyAnalyser analyser(0, 0.02);
  bios(0, 0x00E3);
  setSerialTimeout(0, 5);
  auto start = Clock::now();
  EXPECT_GE(bios(0, 0x0200), 0x8000);
  EXPECT_GE(Clock::now() - start, milliseconds(90));
  // The time-out count of COM1 does not govern COM2's wait.
  setSerialTimeout(1, 0);
  // COM2's count is now 0, yet port 0 must still wait out its own five counts.
  start = Clock::now();
  EXPECT_GE(bios(0, 0x0200), 0x8000);
  EXPECT_GE(Clock::now() - start, milliseconds(90));
}

// A blocked line must end in a time-out rather than hang, and the character must not reach the
// analyser later.
TEST(SerialBios, SendTimesOutWhenTheLineCannotTakeTheCharacter) {
  test::Session s;
  test::PtyAnalyser analyser;
  bios(0, 0x00E3);
  analyser.blockProgramOutput();
  EXPECT_GE(bios(0, 0x0100 + 'D'), 0x8000);
  EXPECT_EQ(analyser.received(), "");
}

TEST(SerialBios, PortsWithoutUsableDeviceAnswerTimeouts) {
  test::Session s;
  test::PtyAnalyser analyser(0, 0.02);
  const std::string file = std::filesystem::temp_directory_path().string() + "/qfv-not-a-tty";
  std::ofstream(file) << "x";
  struct Case {
    const char* device;
    int port;
  };
  // A missing device, an ordinary file that is no terminal, and two port numbers outside COM1 and
  // COM2.
  const std::vector<Case> cases = {{"/nonexistent/ttyS9", 0}, {file.c_str(), 0}, {nullptr, 2}, {nullptr, -1}};
  // Port numbers other than 0 use the second count, so both are set to give every case the same
  // wait.
  setSerialTimeout(0, 5);
  setSerialTimeout(1, 5);
  for (const Case& c : cases) {
    if (c.device) ::setenv("QFV_COM1", c.device, 1);
    // An open port would keep its old device; closing it makes the next initialise read the
    // changed variable.
    closeSerialPorts();
    auto start = Clock::now();
    EXPECT_GE(bios(c.port, 0x00E3), 0x8000) << (c.device ? c.device : "port") << c.port;
    EXPECT_GE(bios(c.port, 0x0100 + 'x'), 0x8000);
    EXPECT_GE(bios(c.port, 0x0300), 0x8000);
    EXPECT_LT(Clock::now() - start, milliseconds(90));  // no wait but the receive's
    start = Clock::now();
    EXPECT_GE(bios(c.port, 0x0200), 0x8000);
    EXPECT_GE(Clock::now() - start, milliseconds(90));  // as on a silent line
  }
  std::filesystem::remove(file);
}

TEST(SerialBios, PortIsOpenedByInitialiseAndClosedAfterwards) {
  test::Session s;
  test::PtyAnalyser analyser;
  analyser.send("q");
  // The q already waits in the line, but receiving does not open the port by itself, so the answer
  // is a time-out.
  EXPECT_GE(bios(0, 0x0200), 0x8000);  // not initialised yet
  bios(0, 0x00E3);
  EXPECT_EQ(bios(0, 0x0200), 'q');
  closeSerialPorts();
  analyser.send("r");
  EXPECT_GE(bios(0, 0x0200), 0x8000);
  bios(0, 0x00E3);
  EXPECT_EQ(bios(0, 0x0200), 'r');  // what waited in the line is still there
}

TEST(SerialBios, TimeoutCountsFollowTheDataAreaLayout) {
  struct Case {
    int port;
    int value;
    int com1;
    int com2;
  };
  // Port 7 is stored in the second count like COM2, and 0x1FF ends up as 0xFF because a count
  // takes one byte.
  for (const Case& c : std::vector<Case>{{0, 30, 30, 1}, {1, 5, 1, 5}, {7, 9, 1, 9}, {0, 0x1FF, 0xFF, 1}}) {
    serialPorts().timeoutCounts = {1, 1};
    setSerialTimeout(c.port, c.value);
    EXPECT_EQ(serialPorts().timeoutCounts[0], c.com1) << c.port << " " << c.value;
    EXPECT_EQ(serialPorts().timeoutCounts[1], c.com2) << c.port << " " << c.value;
  }
  // The counts outlive this test, so they are put back for the next one.
  serialPorts().timeoutCounts = {1, 1};
}

// Records the modem-control lines as the BIOS calls set them.
class ModemLines : public StreamSerialDevice {
 public:
  // The device has one character, k, to deliver. It writes to a log it does not own, so the log
  // must outlive the device.
  explicit ModemLines(std::vector<std::string>* log) : StreamSerialDevice("k"), log_(log) {}
  void setModemControl(bool dtr, bool rts) override {
    // Capitals stand for a line that is on, small letters for one that is off.
    log_->push_back(std::string(dtr ? "DTR" : "dtr") + (rts ? "RTS" : "rts"));
  }

 private:
  std::vector<std::string>* log_;
};

TEST(SerialBios, ModemControlAsTheBiosDrivesIt) {
  test::Session s;
  std::vector<std::string> com1, com2;
  serialPorts().attach(0, std::make_unique<ModemLines>(&com1));
  serialPorts().attach(1, std::make_unique<ModemLines>(&com2));
  EXPECT_EQ(bios(0, 0x0200), 'k');
  bios(0, 0x0100 + 'a');
  resetCom1ModemControl();
  bios(1, 0x0200);
  resetCom1ModemControl();
  // In order: receiving raises DTR alone, sending raises both, and each of the two resets drops
  // both. The second reset follows a receive on COM2 and must still act on COM1 only, so COM2
  // keeps its single entry.
  EXPECT_EQ(com1, (std::vector<std::string>{"DTRrts", "DTRRTS", "dtrrts", "dtrrts"}));
  EXPECT_EQ(com2, (std::vector<std::string>{"DTRrts"}));
  // Lets the devices go while the two logs they point to still exist.
  closeSerialPorts();
}

}  // namespace
}  // namespace qfv
