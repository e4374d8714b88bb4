/*
 * Runs the whole dialog that receives a spectrum from an analyser and saves it. Each test scripts
 * the user's keys in a Session, mostly lets a pseudo-terminal play the analyser, and then checks
 * the working spectrum, the flags, the screen and the file in the workspace. The keys follow the
 * order of the prompts: file name, title, channel count, protocol letter, then answers to whatever
 * goes wrong. A check that no keys are left shows that the dialog asked exactly the expected
 * questions. The profile options must be set before the transfer starts, because they choose the
 * port, the format and the directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "io/record_file.h"
#include "platform/serial_port.h"
#include "dialogs/serial_transfer_dialog.h"
#include "spectrum/spectrum_reader.h"
#include "spectrum/spectrum_writer.h"
#include "tests/support/serial_analyser.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// The profile's serial options at their defaults; spectra go to the workspace.
void defaultOptions(int format) {
  // Here 1 stands for the ASCII file and 0 for the unformatted one, the same values
  // decodeSpectrumBytes returns for them.
  profile.option(Option::kSpectrumFormat) = format;
  profile.option(Option::kCommPort) = 1;
  profile.option(Option::kCommInitByte) = 195;
  profile.option(Option::kTransferCodesNdg) = 91200;
  profile.option(Option::kTransferCodesLid) = 580013;
  profile.option(Option::kZeroChannel) = 1;
  profile.spectrumDir = "A:";
}

// A current spectrum that a transfer given up at the start must leave alone.
void presetSpectrum() {
  // The counts are filled over the whole array, not just the 8 channels, so a stray write beyond
  // the channel count shows up at index 1023.
  spectrum.channelCount = 8;
  spectrum.counts.fill(3.0f);
  spectrum.title = "KEPT TITLE";
  spectrum.fileName = "OLD.ASC";
  flags.folded = true;
}

// The result comes back through a reference. It can be true although channels were stored and a
// file written, as in the partial IMA dump below, so the tests check the spectrum and the file as
// well.
bool transferFailed() {
  bool failed = false;
  transferFromAnalyser(failed);
  return failed;
}

// The ASCII file the transfer writes for these counts: each count on its line, a count in
// the middle form followed by an empty line.
std::string expectedAscii(const Title& title, const std::vector<float>& counts) {
  std::string text = title.str() + "\r\n";
  for (float v : counts) {
    const std::string line = countText(v);
    text += line + "\r\n";
    // The middle form is recognised by its leading blank.
    if (line[0] == ' ') text += "\r\n";
  }
  return text;
}

struct NameCase {
  const char* keys;  // up to the title editor
  int format;
  std::string fileName;
  int question;  // 1 asked and still shown, 0 not asked, -1 asked and then cleared
};

TEST(TransferDialog, NamesGetTheExtensionOfTheFormat) {
  const std::string sixty(60, 'N');
  // Each row goes up to the title editor; the loop then adds ENTER to keep the title, 2 as the
  // channel count and C for the ICA protocol. Answering Y cuts the typed extension off, while n
  // asks for the name again.
  const std::vector<NameCase> cases = {
      {"SAMP.DAT\nY", 0, "SAMP.UNF", 1},
      {"SAMP\n", 1, "SAMP.ASC", 0},
      {"  SAMP\n", 1, "SAMP.ASC", 0},
      {"SAMP.DAT\nnSAMP2\n", 1, "SAMP2.ASC", -1},
      {"SP.D\ny", 1, "SP.ASC", 1},
      {"SAMP.DATA\nY", 0, "SAMP.UNF", 1},  // the typed extension's fourth letter goes too
  };
  std::vector<NameCase> all = cases;
  // NameCase keeps only a pointer to the keys, so these two strings must live until the loop below
  // has finished. A name of 61 letters is turned down and SHORT is read instead, while 60 letters
  // are accepted and the extension is added on top.
  const std::string tooLong = std::string(61, 'L') + "\nSHORT\n";
  const std::string longest = sixty + "\n";
  all.push_back({tooLong.c_str(), 1, "SHORT.ASC", 0});
  all.push_back({longest.c_str(), 1, sixty + ".ASC", 0});
  for (const NameCase& c : all) {
    test::Workspace ws;
    test::Session s(std::string(c.keys) + "\n2\nC");
    test::PtyAnalyser analyser;
    defaultOptions(c.format);
    analyser.send(":5:17:");
    EXPECT_FALSE(transferFailed()) << c.keys;
    EXPECT_EQ(spectrum.fileName.trimmed(), c.fileName) << c.keys;
    EXPECT_TRUE(ws.exists(c.fileName)) << c.keys;
    // Only the final screen can be looked at, so a question that was asked and then cleared is
    // left out of these two checks.
    if (c.question >= 0) {
      EXPECT_EQ(s.shows("Do not use .EXT. It is generated acc. file format."), c.question == 1) << c.keys;
      EXPECT_EQ(s.shows("Y(es) to cut off current extension: Y"), c.question == 1) << c.keys;
    }
    EXPECT_EQ(s.keysLeft(), 0u) << c.keys;
  }
}

TEST(TransferDialog, BlankNameOrEscapeGivesUpWithoutChanges) {
  // The last one edits the title and goes back to the name with a count of 0.
  for (const char* keys : {"\n", "<ESC>", "   \n", "SAMP\nNEW\n0\n\n"}) {
    // No analyser is needed: every key sequence ends at the name prompt, before the line is used.
    // In the last one the title NEW is typed and must still be dropped.
    test::Workspace ws;
    test::Session s(keys);
    defaultOptions(1);
    presetSpectrum();
    EXPECT_TRUE(transferFailed()) << keys;
    // The kept spectrum keeps its name and stays folded, so EDITOR F5 does not fold it again.
    EXPECT_TRUE(flags.folded) << keys;
    EXPECT_EQ(spectrum.fileName.trimmed(), "OLD.ASC") << keys;
    EXPECT_EQ(spectrum.channelCount, 8);
    EXPECT_EQ(spectrum.counts[1023], 3.0f);
    EXPECT_EQ(spectrum.title.trimmed(), "KEPT TITLE");
    EXPECT_EQ(s.at(2, 2, 41), " O/P spectrum-filename (ENTER to escape):");
    EXPECT_EQ(s.keysLeft(), 0u);
  }
}

TEST(TransferDialog, ExistingFileIsReplacedOnlyWhenConfirmed) {
  test::Workspace ws;
  ws.write("OLD.ASC", "previous\r\n");
  // The first N returns to the name prompt, and the second round confirms. ESC in the title editor
  // keeps KEPT TITLE, which therefore heads the new file. OLD gets its extension before the check
  // for an existing file, so it meets OLD.ASC.
  test::Session s("OLD\nN" "OLD\nY" "<ESC>2\nC");
  test::PtyAnalyser analyser;
  defaultOptions(1);
  presetSpectrum();
  analyser.send(":5:17:");
  EXPECT_FALSE(transferFailed());
  EXPECT_TRUE(s.shows("Yes to overwrite: Y"));
  EXPECT_EQ(ws.read("OLD.ASC"), expectedAscii(Title("KEPT TITLE"), {5, 17}));
  EXPECT_EQ(s.keysLeft(), 0u);
}

void expectSpectrumKept() {
  EXPECT_EQ(spectrum.channelCount, 8);
  EXPECT_EQ(spectrum.counts[0], 3.0f);
  EXPECT_EQ(spectrum.counts[1023], 3.0f);
  EXPECT_EQ(spectrum.title.trimmed(), "KEPT TITLE");
}

TEST(TransferDialog, ChannelCountIsAskedAgainOrClampedTo1024) {
  test::Workspace ws;
  // An unreadable count asks again, 0 goes back to the name, 2000 becomes 1024.
  test::Session s("SAMP\n\nabc\n0\n" "SAMP\n\n2000\nC");
  test::PtyAnalyser analyser;
  defaultOptions(1);
  // One value more than the limit is sent, so a missing clamp would show in the count. Channel i
  // carries i % 10, which makes the last kept channel, 1024, hold 4.
  std::string stream;
  for (int i = 1; i <= 1025; ++i) stream += ":" + std::to_string(i % 10);
  analyser.send(stream + ":");
  EXPECT_FALSE(transferFailed());
  EXPECT_EQ(spectrum.channelCount, 1024);
  EXPECT_EQ(spectrum.counts[1023], 4.0f);
  // The fit range leaves out five channels at each end: 6 to 1024 - 5 = 1019.
  EXPECT_EQ(spectrum.fitFirst, 6);
  EXPECT_EQ(spectrum.fitLast, 1019);
  Title title;
  ChannelCounts counts{};
  int32_t count = 0;
  EXPECT_EQ(decodeSpectrumBytes(ws.read("SAMP.ASC"), title, counts, count), kReadAscii);
  EXPECT_EQ(count, 1024);
  EXPECT_EQ(s.keysLeft(), 0u);
}

TEST(TransferDialog, FailedReceptionKeepsTheCurrentSpectrum) {
  struct Case {
    const char* keys;
    int port;  // option 5
    const char* shown;
  };
  // In the second row the first N picks the ND protocol and the second answers the time-out
  // question. With no channel received that answer means failure, whereas after some channels it
  // keeps them. In the third row ESC breaks off an ICA reception that is still waiting.
  const std::vector<Case> cases = {
      {"SAMP\nNEW TITLE\n8\n\nx", 3, "COM1 & 2 supported. Run SETUP. Hit any key"},  // ENTER is ND
      {"SAMP\n\n8\nNN", 1, "Timeout...   Y(es) to start from chnl 1:"},  // no channel at all
      {"SAMP\n\n8\nc<ESC>", 1, "FORMAT: ICA"},
  };
  for (const Case& c : cases) {
    test::Workspace ws;
    test::Session s(c.keys);
    // Keys are handed over when the program polls the keyboard, which is how the ESC of the ICA
    // row reaches a reception that is waiting on the line.
    s.frontEnd().deliverOnPoll = true;
    test::PtyAnalyser analyser;
    defaultOptions(1);
    profile.option(Option::kCommPort) = c.port;
    presetSpectrum();
    EXPECT_TRUE(transferFailed()) << c.keys;
    expectSpectrumKept();
    EXPECT_TRUE(s.shows(c.shown)) << c.keys;
    EXPECT_EQ(spectrum.fileName.trimmed(), "OLD.ASC") << c.keys;
    EXPECT_TRUE(flags.folded) << c.keys;
    EXPECT_FALSE(ws.exists("SAMP.ASC")) << c.keys;
    // The time-out count must be back at 1 after a failure too. There are only two counts, and a
    // port other than COM1 uses the second.
    EXPECT_EQ(serialPorts().timeoutCounts[c.port == 1 ? 0 : 1], 1) << c.keys;
    EXPECT_EQ(s.keysLeft(), 0u) << c.keys;
  }
}

TEST(TransferDialog, WritesTheReceivedSpectrumInTheFormatOfOptionFour) {
  // The values cover the different text forms of a count. A float cannot hold 123456789 exactly,
  // but the received value is rounded in the same way, so the comparison still holds.
  const std::vector<float> sent = {0, 7, 123456789.0f, 250};
  for (int format : {1, 0}) {
    test::Workspace ws;
    test::Session s("SAMP\n<ESC>4\nc");  // ESC in the title editor keeps the title
    test::PtyAnalyser analyser;
    defaultOptions(format);
    presetSpectrum();
    analyser.send(":0:7:123456789:250:");
    EXPECT_FALSE(transferFailed()) << format;
    const std::vector<float>& received = sent;
    const std::string name = format == 1 ? "SAMP.ASC" : "SAMP.UNF";
    const std::string bytes = ws.read(name);
    if (format == 1) {
      EXPECT_EQ(bytes, expectedAscii(Title("KEPT TITLE"), received));
    } else {
      // The unformatted file is compared with the records built directly from the title and
      // counts, byte for byte.
      EXPECT_EQ(bytes, io::encodeRecords(unformattedSpectrumRecords(Title("KEPT TITLE"), received.data(), 4)));
    }
    Title title;
    ChannelCounts counts{};
    int32_t count = 0;
    EXPECT_EQ(decodeSpectrumBytes(bytes, title, counts, count), format);
    EXPECT_EQ(std::vector<float>(counts.begin(), counts.begin() + count), received);
    EXPECT_EQ(spectrum.channelCount, 4);
    // Too short for the bounds 6 and count - 5: the fit range stays inside the spectrum.
    EXPECT_EQ(spectrum.fitFirst, 1);
    EXPECT_EQ(spectrum.fitLast, 4);
    EXPECT_TRUE(flags.hasSpectrum);
    EXPECT_FALSE(flags.folded);
    EXPECT_EQ(serialPorts().device(0), nullptr);  // the device is let go
    EXPECT_EQ(serialPorts().timeoutCounts[0], 1);
  }
}

TEST(TransferDialog, FileThatCannotBeWrittenAsksForAnotherName) {
  test::Workspace ws;
  // The first four entries complete the reception; the file is written only after that. When
  // writing fails, the last entry answers the prompt for a new name, and its full path avoids the
  // missing directory.
  test::Session s("SAMP\n\n2\nC" "A:\\OUTFILE\n");
  test::PtyAnalyser analyser;
  defaultOptions(1);
  profile.spectrumDir = "A:\\MISSING";
  analyser.send(":5:17:");
  EXPECT_FALSE(transferFailed());
  EXPECT_TRUE(s.shows("FILENAME ERROR"));
  EXPECT_TRUE(s.shows("TYPE NEW (PATH)\\FILENAME"));
  EXPECT_EQ(spectrum.fileName.trimmed(), "A:\\OUTFILE");  // as typed, no extension added
  EXPECT_EQ(ws.read("OUTFILE"), expectedAscii(spectrum.title, {5, 17}));
  EXPECT_EQ(s.keysLeft(), 0u);
}

TEST(TransferDialog, EscAtTheNewNamePromptKeepsTheSpectrumUnsaved) {
  test::Workspace ws;
  // Giving up the file is not a failed transfer: the result stays false and both received channels
  // remain in the working spectrum.
  test::Session s("SAMP\n\n2\nC" "<ESC>");
  test::PtyAnalyser analyser;
  defaultOptions(1);
  profile.spectrumDir = "A:\\MISSING";
  analyser.send(":5:17:");
  EXPECT_FALSE(transferFailed());
  EXPECT_TRUE(s.shows("Spectrum not saved")) << s.screen();
  EXPECT_EQ(spectrum.channelCount, 2);
  EXPECT_EQ(spectrum.counts[0], 5.0f);
  EXPECT_EQ(spectrum.counts[1], 17.0f);
  EXPECT_EQ(s.keysLeft(), 0u);
}

TEST(TransferDialog, ImaSendsTheDumpCommandOfTheSector) {
  struct Case {
    const char* sectorKeys;
    std::string command;
    std::string dump;
  };
  // Sector 1 covers addresses C000 to CFFF and sector 2 covers D000 to DFFF. In the second row 7
  // is not a sector, so the prompt goes on waiting and takes the 2. Each dump word becomes one
  // channel, for instance 00000030 gives 48.
  const std::vector<Case> cases = {
      {"1", "DC000,CFFF\r", "C000 00000010 00000020\r\nC008 00000030 00000040\r\n"},
      {"72", "DD000,DFFF\r", "D000 00000010 00000020\r\nD008 00000030 00000040\r\n"},
  };
  for (const Case& c : cases) {
    test::Workspace ws;
    // The final k answers the error message that waits for a key once the dump has stopped short.
    test::Session s(std::string("SAMP\n\n512\nM") + c.sectorKeys + "k");
    test::PtyAnalyser analyser;
    defaultOptions(1);
    // The channels received replace a divided, folded spectrum: the flags go with it.
    presetSpectrum();
    flags.divided = true;
    // The readiness test takes one character, each command character is echoed.
    analyser.send("R" + c.command + c.dump);
    // The dump ends after two lines: the reception fails, the four channels are written.
    EXPECT_TRUE(transferFailed()) << c.sectorKeys;
    EXPECT_EQ(analyser.received(), c.command);
    EXPECT_TRUE(s.shows("   COMMO line input error")) << c.sectorKeys;
    EXPECT_EQ(spectrum.channelCount, 4);
    EXPECT_EQ(ws.read("SAMP.ASC"), expectedAscii(spectrum.title, {16, 32, 48, 64}));
    EXPECT_TRUE(flags.hasSpectrum);
    EXPECT_FALSE(flags.divided) << c.sectorKeys;
    EXPECT_FALSE(flags.folded) << c.sectorKeys;
    EXPECT_EQ(spectrum.fileName.trimmed(), "SAMP.ASC") << c.sectorKeys;
    EXPECT_EQ(s.keysLeft(), 0u) << c.sectorKeys;
  }
}

// The R lets the readiness test pass, but the blocked output stops the first command character. No
// channel has arrived by then, so unlike after a partial dump the old spectrum, its flags and the
// disk stay untouched.
TEST(TransferDialog, ImaCharacterThatCannotBeSentEndsWithoutFile) {
  test::Workspace ws;
  test::Session s("SAMP\n\n512\nM1k");
  test::PtyAnalyser analyser;
  defaultOptions(1);
  presetSpectrum();
  analyser.send("R");
  analyser.blockProgramOutput();
  EXPECT_TRUE(transferFailed());
  expectSpectrumKept();
  EXPECT_TRUE(s.shows("Spectrum transfer started"));
  EXPECT_TRUE(s.shows("  Unable to send char over COMMO line"));
  EXPECT_FALSE(ws.exists("SAMP.ASC"));
  EXPECT_TRUE(flags.folded);
  EXPECT_FALSE(flags.hasSpectrum);
  EXPECT_EQ(s.keysLeft(), 0u);
}

TEST(TransferDialog, ImaWithoutAnalyserAsksAgainUntilEscape) {
  test::Workspace ws;
  test::Session s("SAMP\n\n512\nM1" "k" "<ESC>");
  // Created even though nothing is sent, because it puts the port's environment variable back at
  // the end. The device named next does not exist, so the readiness test fails; k dismisses the
  // message and ESC leaves the question that is asked again.
  test::PtyAnalyser analyser;
  ::setenv("QFV_COM1", "/nonexistent/ttyS9", 1);  // restored by the analyser
  defaultOptions(1);
  presetSpectrum();
  EXPECT_TRUE(transferFailed());
  expectSpectrumKept();
  const std::string notReady = " MCA not ready error. Type A(ssign):L=2,C=1 in MONITOR";
  EXPECT_EQ(s.at(2, 22, notReady.size()), notReady);
  EXPECT_EQ(s.at(2, 24, 20), " Any key to continue");
  EXPECT_FALSE(ws.exists("SAMP.ASC"));
  EXPECT_EQ(s.keysLeft(), 0u);
}

}  // namespace
}  // namespace qfv
