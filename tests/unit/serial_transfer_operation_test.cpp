/*
 * Runs receiveSpectrum against a test analyser and checks the session it fills, the file it writes
 * and the notices and questions it raises. Each run sets up a workspace, a machine session and an
 * analyser, sends the analyser's bytes if the case has them, and only then starts the transfer. A
 * Recorder stands in for the user, so no run waits for input. transferSession plants recognisable
 * old values, which lets a test tell a replaced spectrum from an untouched one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "platform/serial_port.h"
#include "spectrum/serial_transfer.h"
#include "spectrum/spectrum_reader.h"
#include "tests/support/serial_analyser.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// Callbacks that answer from a list and record what the transfer reported, with no console.
struct Recorder {
  std::vector<TransferNotice> notices;
  std::vector<TransferQuestion> questions;
  // One answer serves every question; the default false is the "no" that ends a timed-out transfer
  // instead of restarting it.
  bool answer = false;
  bool stop = false;
  std::vector<std::optional<std::string>> names;  // answers to the new-name question, in turn
  int namesAsked = 0;

  // The lambdas capture this, so the Recorder must outlive the returned callbacks and stay where
  // it is while they are in use.
  TransferCallbacks callbacks() {
    TransferCallbacks cb;
    cb.notice = [this](TransferNotice n) { notices.push_back(n); };
    cb.ask = [this](TransferQuestion q) {
      questions.push_back(q);
      return answer;
    };
    cb.imaSector = [] { return 1; };
    cb.stopRequested = [this] { return stop; };
    cb.newFileName = [this]() -> std::optional<std::string> {
      // namesAsked counts names handed out, not calls: once the list is used up the answer is
      // nullopt and the count stays put.
      return namesAsked < static_cast<int>(names.size()) ? names[static_cast<size_t>(namesAsked++)] : std::nullopt;
    };
    return cb;
  }
  bool noticed(TransferNotice n) const { return std::find(notices.begin(), notices.end(), n) != notices.end(); }
};

// A session of its own with the profile's serial defaults and a spectrum to keep or replace.
Session transferSession(int format) {
  Session s;
  initSession(s);
  s.profile.option(Option::kSpectrumFormat) = format;
  s.profile.option(Option::kCommInitByte) = 195;
  s.profile.option(Option::kTransferCodesNdg) = 91200;
  s.profile.option(Option::kTransferCodesLid) = 580013;
  s.profile.option(Option::kZeroChannel) = 0;
  s.spectrum.channelCount = 3;
  // Fills the whole array, not just the three channels in use, so that a stray write past
  // channelCount shows up too.
  s.spectrum.counts.fill(9.0f);
  s.spectrum.title = "BEFORE";
  s.spectrum.fileName = "OLD.ASC";
  // Both flags start set so that a successful reception can be seen to clear them and a failed one
  // to leave them.
  s.flags.divided = true;
  s.flags.folded = true;
  return s;
}

SerialTransferRequest request(AnalyserKind kind, int32_t channels, const char* name = "NEW.ASC") {
  return {FileName(name), Title("RECEIVED"), channels, kind};
}

std::vector<float> fileCounts(const std::string& bytes) {
  Title title;
  ChannelCounts counts{};
  // Starting from zero, and clamping a negative count below, gives an empty vector when decoding
  // yields no channels.
  int32_t count = 0;
  decodeSpectrumBytes(bytes, title, counts, count);
  return std::vector<float>(counts.begin(), counts.begin() + std::max(count, 0));
}

TEST(SerialTransferOperation, ReceivedSpectrumReplacesTheSessionsAndIsWritten) {
  struct Case {
    const char* what;
    AnalyserKind kind;
    const char* stream;
    int32_t wanted;
    std::vector<float> counts;
    std::vector<TransferNotice> expectedNotices;
  };
  // The ND stream holds numbers right-aligned in nine characters after one colon; the ICA stream
  // puts a colon after each number, including the last.
  const Case cases[] = {
      {"ND", AnalyserKind::kNd, ":      123      456\r", 2, {123, 456},
       {TransferNotice::kNdFormat, TransferNotice::kNdPortReady}},
      {"ICA", AnalyserKind::kIca, ":5:17:9:", 3, {5, 17, 9},
       {TransferNotice::kIcaFormat, TransferNotice::kIcaWaiting, TransferNotice::kIcaStarted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Workspace ws;
    test::Session machine;
    test::PtyAnalyser analyser;
    // receiveSpectrum returns only when the transfer is over, so the bytes must be sent before the
    // call.
    analyser.send(c.stream);
    Session s = transferSession(1);
    Recorder r;
    const SerialTransferOutcome out = receiveSpectrum(s, 0, request(c.kind, c.wanted), r.callbacks());
    EXPECT_EQ(out.status, SerialTransferStatus::kReceived);
    EXPECT_TRUE(out.saved);
    EXPECT_EQ(out.message, "");
    EXPECT_TRUE(r.questions.empty());
    // Checks presence only: the order of the notices and any extra ones are not compared.
    for (TransferNotice n : c.expectedNotices) EXPECT_TRUE(r.noticed(n)) << static_cast<int>(n);
    EXPECT_EQ(s.spectrum.channelCount, c.wanted);
    EXPECT_EQ(std::vector<float>(s.spectrum.counts.begin(), s.spectrum.counts.begin() + c.wanted), c.counts);
    EXPECT_EQ(s.spectrum.title.trimmed(), "RECEIVED");
    EXPECT_EQ(s.spectrum.fileName.trimmed(), "NEW.ASC");
    EXPECT_FALSE(s.flags.divided);
    EXPECT_FALSE(s.flags.folded);
    EXPECT_TRUE(s.flags.hasSpectrum);
    // The fit range is counted from 1 and includes its last channel, so three received channels
    // give 1 to 3.
    EXPECT_EQ(s.spectrum.fitFirst, 1);
    EXPECT_EQ(s.spectrum.fitLast, c.wanted);
    EXPECT_EQ(fileCounts(ws.read("NEW.ASC")), c.counts);
    EXPECT_EQ(serialPorts().device(0), nullptr);
    // Expecting 1 in both cases also means that the count does not carry over from the first case
    // to the second.
    EXPECT_EQ(serialPorts().timeoutCounts[0], 1);
    // The working session is not the one received into.
    EXPECT_EQ(spectrum.title.trimmed(), "");
  }
}

TEST(SerialTransferOperation, TimeoutAnsweredNoKeepsTheChannelsReceivedSoFar) {
  test::Workspace ws;
  test::Session machine;
  test::PtyAnalyser analyser;
  analyser.send(":      123      456\r");
  Session s = transferSession(0);
  Recorder r;
  // Five channels are wanted but the stream holds two, so the transfer times out and the default
  // "no" ends it with those two.
  const SerialTransferOutcome out = receiveSpectrum(s, 0, request(AnalyserKind::kNd, 5, "NEW.UNF"), r.callbacks());
  EXPECT_EQ(out.status, SerialTransferStatus::kReceived);
  EXPECT_EQ(r.questions, std::vector<TransferQuestion>{TransferQuestion::kRestartAfterTimeout});
  EXPECT_TRUE(r.noticed(TransferNotice::kTimeout));
  EXPECT_EQ(s.spectrum.channelCount, 2);
  EXPECT_EQ(fileCounts(ws.read("NEW.UNF")), (std::vector<float>{123, 456}));
}

TEST(SerialTransferOperation, FailedReceptionKeepsTheSpectrumAndWritesNothing) {
  struct Case {
    const char* what;
    AnalyserKind kind;
    int port;
    bool stop;
    // Empty means that no question may be asked; otherwise exactly this one, once.
    std::optional<TransferQuestion> asked;
  };
  const Case cases[] = {
      {"ICA stopped by the user", AnalyserKind::kIca, 0, true, std::nullopt},
      {"ND on a port that is neither COM1 nor COM2", AnalyserKind::kNd, 2, false, TransferQuestion::kBadPort},
      {"ND with nothing received", AnalyserKind::kNd, 0, false, TransferQuestion::kRestartAfterTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Workspace ws;
    test::Session machine;
    test::PtyAnalyser analyser;
    // No case sends any bytes. With zero channels received, the same "no" after a timeout gives
    // kFailed, not a short spectrum.
    Session s = transferSession(1);
    Recorder r;
    r.stop = c.stop;
    const SerialTransferOutcome out = receiveSpectrum(s, c.port, request(c.kind, 4), r.callbacks());
    EXPECT_EQ(out.status, SerialTransferStatus::kFailed);
    EXPECT_FALSE(out.saved);
    EXPECT_EQ(r.questions, c.asked ? std::vector<TransferQuestion>{*c.asked} : std::vector<TransferQuestion>{});
    EXPECT_EQ(s.spectrum.channelCount, 3);
    EXPECT_EQ(s.spectrum.counts[0], 9.0f);
    // Index 3 lies just past the three channels in use.
    EXPECT_EQ(s.spectrum.counts[3], 9.0f);
    EXPECT_EQ(s.spectrum.title.trimmed(), "BEFORE");
    EXPECT_EQ(s.spectrum.fileName.trimmed(), "OLD.ASC");
    EXPECT_TRUE(s.flags.folded);
    EXPECT_FALSE(s.flags.hasSpectrum);
    EXPECT_FALSE(ws.exists("NEW.ASC"));
  }
}

TEST(SerialTransferOperation, UnwritableFileAsksForNamesUntilOneWorksOrNoneIsGiven) {
  for (bool giveUp : {false, true}) {
    SCOPED_TRACE(giveUp ? "no name" : "second name");
    test::Workspace ws;
    test::Session machine;
    test::PtyAnalyser analyser;
    analyser.send(":5:17:");
    Session s = transferSession(1);
    Recorder r;
    // The requested name fails first, then this one. Giving up therefore hands out one name before
    // nullopt, while the other run goes on to GOOD.ASC as its second.
    r.names = {std::string("A:\\MISSING\\X.ASC")};
    if (!giveUp) r.names.push_back(std::string("GOOD.ASC"));
    const SerialTransferOutcome out =
        receiveSpectrum(s, 0, request(AnalyserKind::kIca, 2, "NODIR\\NEW.ASC"), r.callbacks());
    // The status speaks for the reception alone; whether a file was written is told by saved.
    EXPECT_EQ(out.status, SerialTransferStatus::kReceived);
    EXPECT_EQ(out.saved, !giveUp);
    EXPECT_EQ(out.message, giveUp ? " Spectrum not saved" : "");
    EXPECT_EQ(r.namesAsked, giveUp ? 1 : 2);
    // The session keeps the last name tried, even when writing to it failed.
    EXPECT_EQ(s.spectrum.fileName.trimmed(), giveUp ? "A:\\MISSING\\X.ASC" : "GOOD.ASC");
    EXPECT_EQ(ws.exists("GOOD.ASC"), !giveUp);
    // Saved or not, the received channels are the spectrum.
    EXPECT_EQ(s.spectrum.counts[1], 17.0f);
    EXPECT_TRUE(s.flags.hasSpectrum);
  }
}

}  // namespace
}  // namespace qfv
