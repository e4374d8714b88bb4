/*
 * Loads spectra with scripted keys, through the picker or by exchange name, and checks the global
 * state left behind. The fixture writes good and damaged files into a temporary workspace; a test
 * then opens a session, presets a recognisable current spectrum and calls the load. Success must
 * replace the presets, while a failure or a cancelled picker must leave them. The globals outlive
 * a load, so the presets are set again before the next one.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/buf_array.h"
#include "dialogs/working_forms.h"
#include "app/commands.h"
#include "app/main_loop.h"
#include "spectrum/spectrum_reader.h"
#include "spectrum/spectrum_writer.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// A title line, then one count per line. Channel 1 gets the given value, so a test can recognise
// its file; the others hold 100 + i mod 7, such as 102 in channel 2.
std::string asciiFile(int channels, float first) {
  std::string text = "LOADED\r\n";
  for (int i = 1; i <= channels; ++i) text += countText(i == 1 ? first : 100.0f + float(i % 7)) + "\r\n";
  return text;
}

// A workspace with spectra under SPECTRA and a current spectrum of 8 channels that a failed
// load must leave alone.
class SpectrumLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    resetBufArray();
    ws_.write("SPECTRA/FE.ASC", asciiFile(300, 50.0f));
    std::vector<float> counts(1024, 200.0f);
    // The negative first count marks a divided file. It must come back as -(-6) - 1 = 5.0, and the
    // 1024 stored channels as 512.
    counts[0] = -6.0f;
    ws_.write("SPECTRA/DIV.UNF", io::encodeRecords(unformattedSpectrumRecords(Title("DIVIDED"), counts.data(), 1024)));
    ws_.write("SPECTRA/BAD.ASC", "TITLE\r\nabc\r\n");
    ws_.write("SPECTRA/SHORT.ASC", "TITLE\r\n");
    // Larger than any spectrum can be, and sparse: it costs no disk.
    ws_.write("SPECTRA/HUGE.ASC", "TITLE\r\n 1\r\n");
    std::filesystem::resize_file(ws_.path("SPECTRA/HUGE.ASC"), uintmax_t{3} << 30);
    // A hundred counts take 400 bytes as floats, so a cut at 300 bytes ends before the data is
    // complete.
    ws_.write("SPECTRA/CUT.UNF", io::encodeRecords(unformattedSpectrumRecords(Title(), counts.data(), 100)).substr(0, 300));
  }
  void TearDown() override { resetBufArray(); }
  // The flags are the opposite of what a successful load leaves, and the whole array is filled,
  // not just the 8 channels in use. This also overwrites spectrumDir, so a test that needs another
  // folder must set it after this call.
  static void presetCurrentSpectrum() {
    spectrum.channelCount = 8;
    spectrum.counts.fill(3.0f);
    spectrum.title = "CURRENT";
    spectrum.fileName = "OLD.ASC";
    spectrum.fitFirst = 2;
    spectrum.fitLast = 7;
    flags.hasSpectrum = false;
    flags.folded = true;
    profile.spectrumDir = "A:\\SPECTRA\\";
    profile.option(4) = 0;
  }
  static void expectCurrentSpectrumKept() {
    EXPECT_EQ(spectrum.channelCount, 8);
    EXPECT_EQ(spectrum.counts[0], 3.0f);
    // Far beyond the 8 channels in use: it would differ if a failed read had filled the array
    // before finding its error.
    EXPECT_EQ(spectrum.counts[1023], 3.0f);
    EXPECT_EQ(spectrum.title.trimmed(), "CURRENT");
    EXPECT_EQ(spectrum.fileName.trimmed(), "OLD.ASC");
    EXPECT_EQ(spectrum.fitLast, 7);
    EXPECT_FALSE(flags.hasSpectrum);
    EXPECT_TRUE(flags.folded);  // still the folded spectrum: EDITOR F5 must not fold it again
    EXPECT_EQ(profile.option(4), 0);
  }
  test::Workspace ws_;
};

TEST_F(SpectrumLoad, PickedFileBecomesTheCurrentSpectrum) {
  test::Session s("FE.ASC\n");
  presetCurrentSpectrum();
  bool failed = true;
  loadSpectrumFromPicker(failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(spectrum.channelCount, 300);
  EXPECT_EQ(spectrum.counts[0], 50.0f);
  EXPECT_EQ(spectrum.title.trimmed(), "LOADED");
  EXPECT_EQ(spectrum.fileName.trimmed(), "FE.ASC");
  EXPECT_EQ(spectrum.fitFirst, 6);
  EXPECT_EQ(spectrum.fitLast, 295);
  EXPECT_EQ(profile.option(4), 1);
  EXPECT_TRUE(flags.hasSpectrum);
  EXPECT_FALSE(flags.folded);
  EXPECT_FALSE(flags.divided);
  EXPECT_EQ(s.screen(), test::Session().screen());  // cleared
}

TEST_F(SpectrumLoad, DividedMarkIsRecognisedOnLoad) {
  test::Session s("DIV.UNF\n");
  presetCurrentSpectrum();
  // The preset 0 is also what an unformatted file leaves, so start from 1 to see the load change
  // it.
  profile.option(4) = 1;
  bool failed = true;
  loadSpectrumFromPicker(failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(flags.divided);
  EXPECT_EQ(spectrum.channelCount, 512);
  EXPECT_EQ(spectrum.counts[0], 5.0f);
  EXPECT_EQ(spectrum.fitLast, 507);
  EXPECT_EQ(profile.option(4), 0);
}

TEST_F(SpectrumLoad, CancelledPickerChangesNothing) {
  test::Session s("<ESC>");
  presetCurrentSpectrum();
  bool failed = true;
  loadSpectrumFromPicker(failed);
  // Leaving the picker does not count as a failure, so this flag alone does not tell a cancel from
  // a load.
  EXPECT_FALSE(failed);
  expectCurrentSpectrumKept();
}

TEST_F(SpectrumLoad, FailedReadsShowTheirCodeAndKeepTheSpectrum) {
  struct Case {
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {"MISSING.ASC", " FILE NOT FOUND ERROR NO:[-1]"},
      {"BAD.ASC", " FILE FORMAT ERROR NO:[-2]"},
      {"SHORT.ASC", " FILE FORMAT ERROR NO:[-6]"},
      {"CUT.UNF", " FILE FORMAT ERROR NO:[-5]"},
      {"HUGE.ASC", " FILE FORMAT ERROR NO:[-2]"},  // refused by its size, not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    {
      test::Session s(std::string(c.typed) + "\n");
      presetCurrentSpectrum();
      bool failed = false;
      // The script has no key for the wait, so the exception stops the load there with the message
      // still on the screen.
      EXPECT_THROW(loadSpectrumFromPicker(failed), ScriptExhausted);
      // The message line (its carriage control not shown), then the key wait.
      const std::string line = std::string(c.message).substr(1);
      EXPECT_EQ(s.row(1), line + std::string(80 - line.size(), ' '));
      EXPECT_EQ(s.row(2).substr(0, 19), "Any key to continue");
    }
    // The same load with a key for the wait: now it must return, report the failure and take the
    // message away.
    test::Session s(std::string(c.typed) + "\nx");
    presetCurrentSpectrum();
    bool failed = false;
    loadSpectrumFromPicker(failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(s.keysLeft(), 0u);
    expectCurrentSpectrumKept();
    EXPECT_FALSE(s.shows("ERROR"));
  }
}

// A path cut to its 64 characters named another file: in a folder of 55 characters A.ASCX
// became A.ASC.
TEST_F(SpectrumLoad, PathLongerThanItsFieldIsRefusedNotCut) {
  // Drive, folder and backslashes make 3 + 55 + 1 = 59 characters: A.ASCX brings the path to 65,
  // one too many, and A.ASC to exactly 64.
  const std::string folder(55, 'D');
  ws_.write(folder + "/A.ASC", asciiFile(300, 50.0f));
  ws_.write(folder + "/A.ASCX", asciiFile(400, 60.0f));
  {
    test::Session s("A.ASCX\n");
    presetCurrentSpectrum();
    profile.spectrumDir = "A:\\" + folder + "\\";
    bool failed = false;
    EXPECT_THROW(loadSpectrumFromPicker(failed), ScriptExhausted);
    EXPECT_TRUE(s.shows("FILE NAME TOO LONG (MORE THAN 64 CHARACTERS):")) << s.screen();
    EXPECT_TRUE(s.shows("A:\\" + folder + "\\A.ASCX")) << s.screen();
    EXPECT_TRUE(s.shows("Any key to continue")) << s.screen();
  }
  {
    test::Session s("A.ASCX\nx");
    presetCurrentSpectrum();
    profile.spectrumDir = "A:\\" + folder + "\\";
    bool failed = false;
    loadSpectrumFromPicker(failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(s.keysLeft(), 0u);
    expectCurrentSpectrumKept();
  }
  // Exactly 64 characters still fit.
  test::Session s("A.ASC\n");
  presetCurrentSpectrum();
  profile.spectrumDir = "A:\\" + folder + "\\";
  bool failed = true;
  loadSpectrumFromPicker(failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(spectrum.channelCount, 300);
}

TEST_F(SpectrumLoad, ExchangeNameIsReadWithoutQuestions) {
  // No keys at all: a question would run out of script and throw.
  test::Session s;
  presetCurrentSpectrum();
  // No closing backslash here, unlike the preset, so the load has to join folder and name itself.
  profile.spectrumDir = "A:\\SPECTRA";
  acquisition.acquisitionFlag = true;
  acquisition.exchangeName = "FE.ASC";
  bool failed = true;
  loadSpectrumByName(failed);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(acquisition.acquisitionFlag);
  EXPECT_EQ(spectrum.channelCount, 300);
  EXPECT_EQ(spectrum.fileName.trimmed(), "FE.ASC");
  EXPECT_TRUE(flags.hasSpectrum);
  EXPECT_FALSE(flags.folded);  // a new spectrum, not the folded one it replaced

  s.type("x");
  // The first load replaced the presets. It also left failed false, so the second call has to set
  // it to true.
  presetCurrentSpectrum();
  acquisition.exchangeName = "NONE.ASC";
  loadSpectrumByName(failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(s.keysLeft(), 0u);
  expectCurrentSpectrumKept();
}

// The demo workspace as `make demo` starts it: TRANSFER, SPECTRUM from FILE, the iron foil.
TEST(DemoWorkspace, TransferF1LoadsTheIronFoil) {
  test::Workspace ws;
  std::filesystem::copy(std::string(QFV_SOURCE_DIR) + "/examples/demo", ws.dir(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  resetBufArray();
  test::Session s("<F1><F1>FE-FOIL.ASC\n");
  // The menus go on asking for keys, so running out of script is the expected end of the program
  // here.
  EXPECT_THROW(runProgram(), ScriptExhausted);
  EXPECT_TRUE(flags.hasSpectrum);
  EXPECT_EQ(spectrum.channelCount, 1024);
  EXPECT_EQ(spectrum.fileName.trimmed(), "FE-FOIL.ASC");
  EXPECT_EQ(profile.option(4), 1);
  EXPECT_TRUE(s.shows("MAIN MENU"));
  resetBufArray();
}

}  // namespace
}  // namespace qfv
