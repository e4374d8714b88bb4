/*
 * Runs saveSpectrumDialog on a five-channel spectrum with scripted keys and checks what it leaves
 * behind: the file on disk, the current file name, option 4, the failure flag and the screen text.
 * Each test makes its workspace and session first, then loads the spectrum and adjusts the
 * profile, and calls the dialog last. The format of a written file is judged from its bytes, not
 * from its extension.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "spectrum/spectrum_reader.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

const float kCounts[5] = {0.0f, 12.0f, 1.0E6f, 3.0E9f, 7.0f};

void loadFiveChannels() {
  spectrum.channelCount = 5;
  for (int i = 0; i < 5; ++i) spectrum.counts[size_t(i)] = kCounts[i];
  spectrum.title = "SESSION";
  flags.hasSpectrum = true;
}

struct SaveCase {
  const char* what;
  int kind;
  int option4;
  std::string keys;
  std::string written;  // file expected in the spectrum directory, "" for none
  int32_t format;       // readerCode of the written file
  int option4After;
  const char* fileNameAfter;
  bool failed;
  std::vector<std::string> shown;
  std::vector<std::string> notShown;
};

TEST(SaveDialog, QuestionsNamesAndFormats) {
  // The backslash case, key by key: N declines SP.UNF, C:\DATA\NEW is not accepted, OTHER gets the
  // extension UNF because option 4 is 0, and the last n keeps SP.ASC as the current name.
  const SaveCase cases[] = {
      {"proposal accepted, new name taken", 0, 0, "YY", "SP.UNF", kReadUnformatted, 0, "SP.UNF", false,
       {" Save with filename: SP.UNF (Y/N/ESC):Y", "Change Current Filename: SP.ASC", "Y(Return) else  press any key"}, {}},
      {"ENTER takes the new name too", 0, 0, "Y\n", "SP.UNF", kReadUnformatted, 0, "SP.UNF", false, {}, {}},
      {"new name refused", 0, 0, "Yn", "SP.UNF", kReadUnformatted, 0, "SP.ASC", false, {}, {}},
      {"same name: no offer", 1, 1, "Y", "SP.ASC", kReadAscii, 1, "SP.ASC", false, {}, {"Change Current Filename"}},
      {"fitted curve under a typed name", 2, 1, "NCURVE\n", "CURVE.FIT", kReadAscii, 1, "SP.ASC", false,
       {" New output filename:"}, {"Change Current Filename"}},
      {"typed ASC extension switches option 4", 0, 0, "NNEW.ASC\nn", "NEW.ASC", kReadAscii, 1, "SP.ASC", false, {}, {}},
      {"typed UNF extension switches option 4", 1, 1, "Nnew.unf\nn", "new.unf", kReadUnformatted, 0, "SP.ASC", false, {}, {}},
      {"backslash without dot asks again", 0, 0, "NC:\\DATA\\NEW\nOTHER\nn", "OTHER.UNF", kReadUnformatted, 0, "SP.ASC",
       false, {}, {}},
      {"other keys repeat the question", 0, 0, "x?Yn", "SP.UNF", kReadUnformatted, 0, "SP.ASC", false,
       {"(Y/N/ESC):x (Y/N/ESC):? (Y/N/ESC):Y"}, {}},
      {"ESC writes nothing", 0, 0, "<ESC>", "", 0, 0, "SP.ASC", false, {}, {}},
      {"empty name writes nothing", 0, 0, "N\n", "", 0, 0, "SP.ASC", false, {}, {}},
      {"blank name writes nothing", 0, 0, "N   \n", "", 0, 0, "SP.ASC", false, {}, {}},
      {"ESC at the name writes nothing", 0, 0, "N<ESC>", "", 0, 0, "SP.ASC", false, {}, {}},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::Workspace ws;
    test::Session s(c.keys);
    loadFiveChannels();
    profile.option(4) = c.option4;
    // Starts as the opposite of the expected result, so a dialog that does not set it fails the
    // case.
    bool failed = !c.failed;
    saveSpectrumDialog(c.kind, failed);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(profile.option(4), c.option4After);
    EXPECT_EQ(spectrum.fileName.trimmed(), c.fileNameAfter);
    for (const std::string& text : c.shown) EXPECT_TRUE(s.shows(text)) << text << "\n" << s.screen();
    for (const std::string& text : c.notShown) EXPECT_FALSE(s.shows(text)) << text << "\n" << s.screen();
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ws.dir())) files += entry.is_regular_file() ? 1 : 0;
    if (c.written.empty()) {
      EXPECT_EQ(files, 0u);
      continue;
    }
    ASSERT_TRUE(ws.exists(c.written));
    // A second file, under a name the case does not expect, would fail here.
    EXPECT_EQ(files, 1u);
    Title title;
    ChannelCounts counts{};
    int32_t count = 0;
    EXPECT_EQ(decodeSpectrumBytes(ws.read(c.written), title, counts, count), c.format);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(title.trimmed(), "SESSION");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(counts[size_t(i)], kCounts[i]);
  }
}

TEST(SaveDialog, AsciiLayoutWithAZeroCount) {
  test::Workspace ws;
  test::Session s("Y");
  loadFiveChannels();
  profile.option(4) = 1;
  bool failed = true;
  saveSpectrumDialog(1, failed);
  EXPECT_FALSE(failed);
  // The title is padded to 72 characters (7 + 65). Zero stands without the leading blank that 12,
  // 1000000 and 7 have.
  EXPECT_EQ(ws.read("SP.ASC"), "SESSION" + std::string(65, ' ') + "\r\n0\r\n 12\r\n 1000000\r\n0.30000000E+10\r\n 7\r\n");
}

TEST(SaveDialog, OverwriteNeedsConfirmation) {
  test::Workspace ws;
  ws.write("SP.UNF", "old contents");
  {
    // Anything but Y goes back to the first question with the same proposal.
    test::Session s("YN<ESC>");
    // Y accepts SP.UNF, N declines to overwrite, and ESC answers the first question when it
    // returns. Leaving this way is no failure, so failed must come back false.
    loadFiveChannels();
    bool failed = true;
    saveSpectrumDialog(0, failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(ws.read("SP.UNF"), "old contents");
    EXPECT_TRUE(s.shows(" Save with filename: SP.UNF (Y/N/ESC):"));
    EXPECT_EQ(s.keysLeft(), 0u);
  }
  {
    // Y accepts the name, y overwrites, and N turns down the offer to make SP.UNF current.
    test::Session s("YyN");
    loadFiveChannels();
    bool failed = true;
    saveSpectrumDialog(0, failed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(s.shows("FILE EXIST: Y to overwrite:y"));
    EXPECT_EQ(probeSpectrumBytes(ws.read("SP.UNF")), kReadUnformatted);
  }
}

TEST(SaveDialog, OpenFailureIsReported) {
  test::Workspace ws;
  test::Session s("Yx");
  loadFiveChannels();
  // This directory does not exist, so opening fails after Y; x answers the key wait of the
  // message.
  profile.spectrumDir = "A:\\NO-SUCH-DIR";
  bool failed = false;
  saveSpectrumDialog(0, failed);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(s.shows("Failed to open file"));
  EXPECT_TRUE(s.shows("Any key to continue"));
  EXPECT_EQ(s.keysLeft(), 0u);
}

TEST(SaveDialog, WriteFailureIsReportedKeepsTheOldFileAndSkipsTheOffer) {
  test::Workspace ws;
  ws.write("SP.UNF", "previous");
  test::Session s("YYx");
  loadFiveChannels();
  bool failed = false;
  {
    // The limit holds only during the dialog. The second Y has agreed to overwrite, yet the old
    // bytes must survive the failed write.
    test::FileSizeLimit diskFull(20);
    saveSpectrumDialog(0, failed);
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(s.shows("Failed to write file"));
  EXPECT_FALSE(s.shows("Change Current Filename"));
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_EQ(ws.read("SP.UNF"), "previous");
  EXPECT_EQ(spectrum.fileName.trimmed(), "SP.ASC");
}

TEST(SaveDialog, AcquisitionWritesTheExchangeNameWithoutQuestions) {
  test::Workspace ws;
  std::filesystem::create_directories(ws.path("SPECTRA"));
  test::Session s("y");
  loadFiveChannels();
  profile.spectrumDir = "A:\\SPECTRA\\";
  // With option 4 at 0 a proposed name gets UNF, yet ACQ.ASC must come out as ASCII and, unlike a
  // typed ASC name, leave option 4 unchanged.
  profile.option(4) = 0;
  acquisition.acquisitionFlag = true;
  acquisition.exchangeName = "ACQ.ASC";
  bool failed = true;
  saveSpectrumDialog(0, failed);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(s.shows("Save with filename"));
  EXPECT_TRUE(s.shows("Change Current Filename: SP.ASC"));
  EXPECT_EQ(probeSpectrumBytes(ws.read("ACQ.ASC")), kReadAscii);
  EXPECT_FALSE(ws.exists("SPECTRA/ACQ.ASC"));
  EXPECT_EQ(spectrum.fileName.trimmed(), "ACQ.ASC");
  EXPECT_EQ(profile.option(4), 0);
}

}  // namespace
}  // namespace qfv
