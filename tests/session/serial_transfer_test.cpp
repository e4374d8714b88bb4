/*
 * Feeds a 512-channel spectrum from a simulated analyser into the running program, then compares
 * the resulting file byte for byte, its decoded counts, and the state left in memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "platform/serial_port.h"
#include "spectrum/spectrum_reader.h"
#include "spectrum/spectrum_writer.h"
#include "tests/support/serial_analyser.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// MAIN F1 (TRANSFER), F2 (SPECTRUM via COM): name, title, 512 channels, ENTER for ND; the
// analyser on COM1 sends its lines while the program reads them.
TEST(SerialTransferSession, NdSpectrumOf512ChannelsBecomesAnAscFile) {
  test::Workspace ws;
  // Option 4 at 1 selects ASCII, so the typed FE-FOIL is saved as FE-FOIL.ASC.
  ws.writeProfile({{4, 1}});
  test::Session s("<F1><F2>FE-FOIL\nIRON FOIL\n512\n\n");
  test::PtyAnalyser analyser(0, 0.1);
  std::vector<float> sent(512);
  // Neighbouring channels differ (20000, 20037, 20074), so a lost or shifted line shows up.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<float>(20000 + (i * 37) % 900);
  sent[100] = 0.0f;
  // The sending has to run beside the program, because runProgram does not return until its keys
  // are used up.
  analyser.sendInBackground(test::ndLines(sent.data(), 512));

  EXPECT_THROW(runProgram(), ScriptExhausted);

  std::vector<float> expected = sent;
  expected[0] = 0.0f;  // option 9: channel 1 holds the analyser's live time
  const std::string bytes = ws.read("FE-FOIL.ASC");
  std::string layout = Title("IRON FOIL").str() + "\r\n";
  for (float v : expected) {
    const std::string line = countText(v);
    // A count text that starts with a blank is followed by an empty line; one without the blank is
    // not.
    layout += line + "\r\n" + (line[0] == ' ' ? "\r\n" : "");
  }
  EXPECT_EQ(bytes, layout);
  Title title;
  ChannelCounts counts{};
  int32_t count = 0;
  EXPECT_EQ(decodeSpectrumBytes(bytes, title, counts, count), kReadAscii);
  EXPECT_EQ(title.trimmed(), "IRON FOIL");
  ASSERT_EQ(count, 512);
  EXPECT_EQ(std::vector<float>(counts.begin(), counts.begin() + 512), expected);

  EXPECT_EQ(spectrum.fileName.trimmed(), "FE-FOIL.ASC");
  EXPECT_EQ(spectrum.channelCount, 512);
  EXPECT_EQ(spectrum.fitFirst, 6);
  // 512 - 5: the fit bounds leave out five channels at each end.
  EXPECT_EQ(spectrum.fitLast, 507);
  EXPECT_TRUE(flags.hasSpectrum);
  EXPECT_FALSE(flags.divided);
  EXPECT_EQ(serialPorts().timeoutCounts[0], 1);
  EXPECT_TRUE(s.shows("EDITOR MENU"));
}

}  // namespace
}  // namespace qfv
