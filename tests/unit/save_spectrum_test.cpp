/*
 * Tests writing a session's spectrum to a file and choosing the file's format. Each write test
 * builds a workspace directory, a test machine and a separate session whose spectrum differs from
 * the working one, then reads the file back to see which spectrum landed in it. Failures are told
 * apart by status and message, and must leave the disk as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "spectrum/spectrum_reader.h"
#include "spectrum/spectrum_writer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// A session of its own, unlike the working one, so a write from the wrong records shows.
struct WriteFixture {
  WriteFixture() {
    initSession(own);
    own.spectrum.channelCount = 4;
    own.spectrum.counts = {};
    own.spectrum.counts[0] = 0.0f;
    own.spectrum.counts[1] = 12.0f;
    own.spectrum.counts[2] = 3.0e9f;
    own.spectrum.counts[3] = 7.0f;
    own.spectrum.title = "OWN";
    spectrum.channelCount = 2;
    spectrum.title = "WORKING";
  }
  // Members are built in this order and destroyed in reverse, so the workspace exists before the
  // machine and outlasts it.
  test::Workspace ws;
  test::Session machine;
  Session own;
};

TEST(SpectrumWrite, WritesTheSessionsSpectrumInEitherForm) {
  for (bool ascii : {true, false}) {
    SCOPED_TRACE(ascii ? "ascii" : "unformatted");
    WriteFixture f;
    // Puts a file into DATA so that the directory is there: the writer does not create a missing
    // one, as the NOWHERE case below shows.
    f.ws.write("DATA/.keep", "");
    const SpectrumWriteOutcome out = writeSpectrumFile(f.own, {FileName("A:\\DATA"), FileName("OUT.X"), ascii});
    ASSERT_TRUE(out.written());
    EXPECT_EQ(out.message, "");
    Title title;
    ChannelCounts counts{};
    int32_t count = 0;
    EXPECT_EQ(decodeSpectrumBytes(f.ws.read("DATA/OUT.X"), title, counts, count),
              ascii ? kReadAscii : kReadUnformatted);
    EXPECT_EQ(title.trimmed(), "OWN");
    ASSERT_EQ(count, 4);
    EXPECT_EQ(counts[2], 3.0e9f);
    EXPECT_EQ(counts[3], 7.0f);
    // Writing changes nothing in the records.
    EXPECT_EQ(f.own.spectrum.fileName.trimmed(), "SP.ASC");
  }
  WriteFixture f;
  ASSERT_TRUE(writeSpectrumFile(f.own, {FileName(), FileName("SP.ASC"), true}).written());
  // The title is padded to 72 characters. Counts come in three forms here: a bare 0, small numbers
  // with a leading blank, and an exponent form for 3.0e9. Unlike the analyser transfer, this
  // writer puts no empty line after the blank-led form.
  EXPECT_EQ(f.ws.read("SP.ASC"), "OWN" + std::string(69, ' ') + "\r\n0\r\n 12\r\n0.30000000E+10\r\n 7\r\n");
}

TEST(SpectrumWrite, FailuresSayWhichAndLeaveOldFilesAlone) {
  {
    WriteFixture f;
    const SpectrumWriteOutcome out = writeSpectrumFile(f.own, {FileName("A:\\NOWHERE"), FileName("OUT.ASC"), true});
    EXPECT_EQ(out.status, SpectrumWriteStatus::kOpenFailed);
    EXPECT_EQ(out.message, " Failed to open file");
    EXPECT_FALSE(f.ws.exists("NOWHERE"));
  }
  {
    WriteFixture f;
    f.ws.write("OUT.ASC", "before\r\n");
    SpectrumWriteOutcome out;
    {
      // The title line alone is longer than 20 bytes, so opening succeeds and writing fails. The
      // inner block lifts the limit before the old file is read back.
      test::FileSizeLimit diskFull(20);
      out = writeSpectrumFile(f.own, {FileName(), FileName("OUT.ASC"), true});
    }
    EXPECT_EQ(out.status, SpectrumWriteStatus::kWriteFailed);
    EXPECT_EQ(out.message, " Failed to write file");
    EXPECT_EQ(f.ws.read("OUT.ASC"), "before\r\n");
  }
}

TEST(SpectrumWrite, ExtensionChoosesTheFormatOfOptionFour) {
  struct Case {
    const char* extension;
    int32_t before;
    int32_t after;
  };
  // ASC sets the option to 1 and UNF to 0, in either letter case. Another extension, or none,
  // leaves the option alone, and the result follows the value it already had.
  const Case cases[] = {{"ASC", 0, 1}, {"asc", 0, 1}, {"UNF", 1, 0}, {"Unf", 1, 0}, {"FIT", 1, 1}, {"FIT", 0, 0}, {"", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    Profile p;
    p.option(Option::kSpectrumFormat) = c.before;
    EXPECT_EQ(chooseSpectrumFormat(p, c.extension), c.after == 1);
    EXPECT_EQ(p.option(Option::kSpectrumFormat), c.after);
  }
}

}  // namespace
}  // namespace qfv
