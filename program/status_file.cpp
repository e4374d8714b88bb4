// Status save and restore. One visitor per record lists its fields in file order, so the
// writer and the reader cannot disagree about the layout.
#include "program/status_file.h"

#include <algorithm>

#include "dos/open_file.h"
#include "spectrum/edit_helpers.h"
#include "state/state.h"
#include "display/adapter.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kStatusUnit = 3;
const FileName kStatusFileName{"COMMON.DAT"};

class Packer {
 public:
  explicit Packer(io::Record& r) : r_(r) {}
  void i32(int32_t& v) { io::putInt32(r_, v); }
  void f32(float& v) { io::putFloat(r_, v); }
  void logical(bool& v) { io::putInt32(r_, v ? 1 : 0); }
  template <size_t N>
  void text(FixedText<N>& t) {
    io::putText(r_, t.view());
  }

 private:
  io::Record& r_;
};

class Unpacker {
 public:
  explicit Unpacker(const io::Record& r) : r_(r) {}
  void i32(int32_t& v) { v = io::getInt32(r_, pos_); }
  void f32(float& v) { v = io::getFloat(r_, pos_); }
  // A logical is true when its low byte is not zero.
  void logical(bool& v) { v = (io::getInt32(r_, pos_) & 0xFF) != 0; }
  template <size_t N>
  void text(FixedText<N>& t) {
    t = io::getText(r_, pos_, N);
  }

 private:
  const io::Record& r_;
  size_t pos_ = 0;
};

template <class V, class T, size_t N>
void reals(V& v, std::array<T, N>& a) {
  for (T& x : a) v.f32(x);
}

template <class V>
void spectrumHeader(V& v, Session& s) {
  v.i32(s.fitResult.freeCount);
  v.i32(s.spectrum.fitFirst);
  v.i32(s.spectrum.fitLast);
  v.i32(s.spectrum.channelCount);
  v.f32(s.spectrum.displayMin);
  v.f32(s.spectrum.displayMax);
  for (int n = 1; n <= 20; ++n) v.i32(s.profile.iacs[static_cast<size_t>(n)]);
}

template <class V>
void spectrumAndCalibration(V& v, Session& s) {
  reals(v, s.spectrum.counts);
  reals(v, s.fitResult.lineTable);
  reals(v, s.fitResult.paramValues);
  reals(v, s.fitResult.stepLimits);
  v.text(s.spectrum.title);
  v.logical(s.spectrum.intensityMode);
  v.f32(s.calibration.calFactor);
  v.f32(s.calibration.calCentre);
  v.f32(s.calibration.calAmplitude);
}

template <class V>
void model(V& v, Session& s) {
  FitModel& m = s.fitModel;
  v.f32(m.curvatureConst);
  v.i32(m.hasCurvature);
  v.f32(m.curvatureCoef);
  v.f32(m.slopeConst);
  v.i32(m.hasSlope);
  v.f32(m.slopeCoef);
  v.f32(m.baseLineConst);
  v.i32(m.hasBaseLine);
  v.f32(m.baseLineCoef);
  v.i32(m.ampParamCount);
  v.i32(m.posParamCount);
  v.i32(m.widthParamCount);
  v.i32(m.lineCount);
  reals(v, m.widthMatrix);
  reals(v, m.positionMatrix);
  reals(v, m.amplitudeMatrix);
  reals(v, m.widthConst);
  reals(v, m.positionConst);
  reals(v, m.amplitudeConst);
  v.text(m.tmatrixTitle);
  for (ParamName& name : m.paramNames) v.text(name);
  v.i32(m.maxLines);
  v.i32(m.maxPerKind);
  v.i32(m.maxLineTable);
  v.i32(m.maxParams);
}

template <class V>
void fitState(V& v, Session& s) {
  FitState& f = s.fitResult.state;
  v.logical(f.withinLimit);
  v.logical(f.interrupted);
  v.logical(f.converged);
  v.f32(f.chiSquareReduced);
  v.f32(f.chiSquare);
  v.i32(f.iterationCount);
  v.f32(f.relChange);
  v.f32(f.chiDrop);
  v.f32(f.sigmaChange);
  v.i32(f.degreesOfFreedom);
  v.f32(f.misfit);
  v.f32(f.misfitError);
}

template <class V>
void stateFlags(V& v, Session& s) {
  v.logical(s.flags.divided);
  v.logical(s.flags.hasSpectrum);
  v.logical(s.flags.reservedFlag);
  v.logical(s.flags.hasTmatrix);
  v.logical(s.flags.hasParameters);
  v.logical(s.flags.fitDone);
  v.logical(s.flags.calibrated);
  v.logical(s.flags.corrected);
  v.logical(s.flags.folded);
  v.logical(s.flags.linearScale);
}

template <class V>
void units(V& v, Session& s) {
  v.i32(s.consoleUnits.inputUnit);
  v.i32(s.consoleUnits.outputUnit);
}

template <class V>
void namesAndDirectories(V& v, Session& s) {
  for (int32_t& i : s.fitResult.paramIndex) v.i32(i);
  v.text(s.spectrum.fileName);
  v.text(s.profile.spectrumDir);
  v.text(s.profile.tmatrixFileName);
  v.text(s.profile.tmatrixDir);
}

template <class V>
void plotAndFixed(V& v, Session& s) {
  PlotState& p = s.plotState;
  for (int32_t* w : {&p.showVelocityScale, &p.showCountScale, &p.drawFrame, &p.frameLeft, &p.frameRight,
                     &p.frameTop, &p.frameBottom, &p.innerLeft, &p.innerRight, &p.innerTop, &p.innerBottom,
                     &p.countExponent, &p.autoScale, &p.firstChannel, &p.lastChannel})
    v.i32(*w);
  v.f32(p.countMin);
  v.f32(p.countMax);
  v.i32(p.plotReserved);
  for (ParamName& name : s.fitResult.fixedNames) v.text(name);
  v.i32(s.fitResult.fixedCount);
}

template <class V>
void visitRecord(int index, V& v, Session& s) {
  switch (index) {
    case 0: spectrumHeader(v, s); break;
    case 1: spectrumAndCalibration(v, s); break;
    case 2: model(v, s); break;
    case 3: fitState(v, s); break;
    case 4: stateFlags(v, s); break;
    case 5: units(v, s); break;
    case 6: namesAndDirectories(v, s); break;
    default: plotAndFixed(v, s); break;
  }
}

int32_t wordAt(const io::Record& r, size_t offset) { return io::getInt32(r, offset); }

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The counts that size loops over the fixed arrays; a record that puts one beyond its capacity
// (or the prompts on a unit other than the console) is damaged, and is not taken. Channel
// numbers below the capacity are the program's own states (a cut, an empty reception) and
// are brought into range after the record is taken.
bool countsWithinCapacity(int index, const io::Record& r) {
  switch (index) {
    case 0:
      return within(wordAt(r, 0), 0, kMaxParams) && wordAt(r, 4) <= kMaxChannels && wordAt(r, 8) <= kMaxChannels &&
             wordAt(r, 12) <= kMaxChannels;
    case 2:
      return within(wordAt(r, 36), 0, kMaxPerKind) && within(wordAt(r, 40), 0, kMaxPerKind) &&
             within(wordAt(r, 44), 0, kMaxPerKind) && within(wordAt(r, 48), 0, kMaxLines);
    case 5: return wordAt(r, 0) == 0 && wordAt(r, 4) == 0;
    case 7: return within(wordAt(r, 2532), 0, kMaxParams);
    default: return true;
  }
}

}  // namespace

std::vector<io::Record> statusRecords(const Session& s) {
  // The packer only reads; the visitors are shared with the unpacker, which writes.
  Session& fields = const_cast<Session&>(s);
  std::vector<io::Record> records(kStatusRecordCount);
  for (int i = 0; i < kStatusRecordCount; ++i) {
    records[static_cast<size_t>(i)].reserve(kStatusRecordSizes[static_cast<size_t>(i)]);
    Packer p(records[static_cast<size_t>(i)]);
    visitRecord(i, p, fields);
  }
  return records;
}

bool applyStatusRecord(Session& s, int index, const io::Record& record) {
  if (index < 0 || index >= kStatusRecordCount) return false;
  // Longer records are accepted, their further bytes skipped.
  if (record.size() < kStatusRecordSizes[static_cast<size_t>(index)]) return false;
  if (!countsWithinCapacity(index, record)) return false;
  Unpacker u(record);
  visitRecord(index, u, s);
  if (index == 0) {
    s.spectrum.channelCount = std::max(s.spectrum.channelCount, 1);
    keepFitRangeValid(s.spectrum);
  }
  if (index == 7) keepPlotStateOnScreen(s.plotState, s.profile.option(Option::kGraphicsAdapter));
  return true;
}

int restoreStatusFromBytes(Session& s, std::string_view bytes) {
  std::vector<io::Record> records;
  io::decodeRecords(bytes, records);
  int restored = 0;
  while (restored < kStatusRecordCount && static_cast<size_t>(restored) < records.size() &&
         applyStatusRecord(s, restored, records[static_cast<size_t>(restored)]))
    ++restored;
  return restored;
}

StatusSaveOutcome saveStatus(const Session& s) {
  bool failed = false;
  openInDirectory(FileName(), kStatusFileName, failed, kStatusUnit, "UNFORMATTED", "UNKNOWN");
  if (failed) return {StatusSaveOutcome::Status::kOpenFailed, {" Failed to open COMMON.DAT"}};
  io::Unit* unit = io::unit(kStatusUnit);
  bool written = unit != nullptr;
  for (const io::Record& r : statusRecords(s))
    if (written) written = unit->writeBinaryRecord(r);
  bool committed = io::close(kStatusUnit);
  if (!written || !committed) return {StatusSaveOutcome::Status::kWriteFailed, {" Failed to write COMMON.DAT"}};
  return {};
}

StatusRestoreOutcome restoreStatus(Session& s) {
  StatusRestoreOutcome out;
  bool failed = false;
  openInDirectory(FileName(), kStatusFileName, failed, kStatusUnit, "UNFORMATTED", "OLD");
  io::Unit* unit = failed ? nullptr : io::unit(kStatusUnit);
  if (!unit) {
    out.status = StatusRestoreOutcome::Status::kNotFound;
    out.messages = {" COMMON.DAT NOT FOUND"};
    return out;
  }
  const std::vector<io::Record> before = statusRecords(s);
  for (int i = 0; i < kStatusRecordCount; ++i) {
    io::Record record;
    // Each record is read whole before any of it is copied in.
    if (!unit->readBinaryRecord(record) || !applyStatusRecord(s, i, record)) {
      out.status = StatusRestoreOutcome::Status::kInputError;
      out.messages = {" INPUT ERROR"};
      break;
    }
    ++out.recordsRestored;
  }
  io::close(kStatusUnit);
  // Option 18 may have come back with the file; FIT F2 follows it.
  setFitMenuItem2(s.menuTexts, s.profile.option(Option::kTmatrixInput) == 1);
  // The file holds no normal matrix: a done fit that is not the one in memory needs its
  // errors and correlations from its restored values, or the report would show them as 0.0.
  const StateFlags& f = s.flags;
  out.statisticsStale = out.recordsRestored == kStatusRecordCount && f.fitDone && f.hasSpectrum && f.hasTmatrix &&
                        f.hasParameters && statusRecords(s) != before;
  return out;
}

}  // namespace qfv
