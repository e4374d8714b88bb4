/*
 * Turns a T-matrix text into a parsed object, installs that in a session, and enters start values
 * and fixed parameters on top of it. parseTmatrix keeps the model in file units beside the working
 * copy. applyTmatrix converts that model to the session's channel units and raises hasTmatrix,
 * without which enterParameters refuses to run. enterParameters then passes the parameter entry an
 * answers object that can rebuild the model from the copy. The parsed T-matrix is read and not
 * changed by the later steps, so one parse can serve many sessions.
 */
#include "fit/fit_operations.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "fit/parameter_entry.h"

namespace qfv {

namespace {

constexpr size_t kCopyFieldWidth = 18;  // the coefficients of the working copy, F18.8
constexpr int kCopyFieldDecimals = 8;

// The records of a working copy held in memory, with their coefficient fields read already.
class RecordLines : public LineSource {
 public:
  // With one field per record the parsed values are used; otherwise fields_ stays null and
  // nextField reads the text. Both vectors are referred to, not copied, so they must outlive this
  // object.
  RecordLines(const std::vector<std::string>& records, const std::vector<ParsedTmatrix::CopyField>& fields)
      : records_(records), fields_(fields.size() == records.size() ? &fields : nullptr) {}
  bool next(std::string& line) override {
    if (at_ >= records_.size()) return false;
    line = records_[at_++];
    return true;
  }
  // Shares the cursor at_ with next, so names and coefficients come out in record order. A field
  // that could not be read returns false and leaves value as it was.
  bool nextField(size_t width, int decimals, float& value) override {
    if (!fields_ || width != kCopyFieldWidth || decimals != kCopyFieldDecimals) return LineSource::nextField(width, decimals, value);
    if (at_ >= records_.size()) return false;
    const ParsedTmatrix::CopyField& f = (*fields_)[at_++];
    if (f.read) value = f.value;
    return f.read;
  }

 private:
  const std::vector<std::string>& records_;
  const std::vector<ParsedTmatrix::CopyField>* fields_;
  size_t at_ = 0;
};

// The request's answers; the model rebuilt from the parsed copy.
class RequestAnswers : public ParameterAnswers {
 public:
  RequestAnswers(const ParsedTmatrix& tmatrix, const ParameterRequest& request) : tmatrix_(tmatrix), request_(request) {}
  int32_t fixCount(int32_t) override { return static_cast<int32_t>(request_.fix.size()); }
  // j counts from 1. The indices go out in the request's own order, because enterParameters sorts
  // a copy.
  int32_t fixIndex(int j, int32_t, const FitResult&) override { return request_.fix[static_cast<size_t>(j - 1)]; }
  void value(int k, bool fixed, const FitModel&, FitResult& r) override {
    if (fixed) return;  // as pass 1 took it
    // start is in full index order while k is a place in the reduced model. If paramIndex begins
    // 1, 3, then k = 2 takes start[2], the third start value.
    const int32_t full = r.paramIndex[static_cast<size_t>(k - 1)];
    if (full >= 1 && static_cast<size_t>(full) <= request_.start.size())
      r.paramValues[static_cast<size_t>(k - 1)] = request_.start[static_cast<size_t>(full - 1)];
  }
  void say(const std::string&) override {}
  void rebuild(Session& s) override {
    RecordLines lines(tmatrix_.copy, tmatrix_.copyFields);
    // rebuild returns nothing, so the failure is remembered here and enterParameters looks at it
    // after the entry has run.
    if (rebuildModel(s, lines) != RebuildStatus::kOk) failed = true;
  }
  bool failed = false;

 private:
  const ParsedTmatrix& tmatrix_;
  const ParameterRequest& request_;
};

}  // namespace

ParsedTmatrix parseTmatrix(std::string_view text, const std::string& fileName) {
  static std::atomic<uint64_t> parses{0};
  ParsedTmatrix t;
  // Incremented before use, so the first parse gets 1 and 0 stays free for "nothing kept". The
  // counter is atomic, so parses on several threads get different serials.
  t.serial = ++parses;
  t.fileName = fileName;
  BufferLines lines(text);
  ReadScale raw;
  raw.fileUnits = true;
  TmatrixRead r = readTmatrixText(lines, *t.model, t.freeCount, raw);
  t.status = r.status;
  t.numberMissing = r.numberMissing;
  t.copy = std::move(r.copy);
  // Names and header records go through the field reader too, so that entry i belongs to record i,
  // as the shared cursor of RecordLines needs.
  for (const std::string& record : t.copy) {
    ParsedTmatrix::CopyField f;
    f.read = readFixedField(record, kCopyFieldWidth, kCopyFieldDecimals, f.value);
    t.copyFields.push_back(f);
  }
  if (t.status != TmatrixReadStatus::kOk) {
    t.errorLine = lines.lineNumber();
    t.endedEarly = lines.exhausted();
  }
  return t;
}

namespace {

// applyTmatrix with the model's assignment given: convert (the T-matrix's model into the
// session's, on the session's scale) or take what was kept for that scale.
template <typename Assign>
TmatrixOutcome applyTmatrixWith(Session& s, const ParsedTmatrix& tmatrix, Assign assign) {
  TmatrixOutcome o;
  // Lowered first, so a refused T-matrix leaves the session without one, although the earlier
  // model is still in place.
  s.flags.hasTmatrix = false;
  if (tmatrix.status == TmatrixReadStatus::kBadInput) {
    o.messages.push_back("  BAD INPUT");
    return o;
  }
  if (tmatrix.status != TmatrixReadStatus::kOk) {
    o.messages.push_back("  T-matrix format error");
    return o;
  }
  assign(ReadScale{s.calibration.calFactor, s.calibration.calCentre, s.spectrum.intensityMode});
  s.fitResult.freeCount = tmatrix.freeCount;
  s.flags.hasTmatrix = true;
  s.flags.hasParameters = false;
  s.profile.tmatrixFileName = tmatrix.fileName;
  o.ok = true;
  o.messages.push_back(" ");
  o.messages.push_back(" " + s.fitModel.tmatrixTitle.str());
  // The clamp bounds the listing of names alone; freeCount itself is stored as parsed.
  const int32_t count = std::clamp(s.fitResult.freeCount, 0, kMaxParams);
  for (int k = 0; k < count; ++k) o.messages.push_back("  " + s.fitModel.paramNames[k].str());
  return o;
}

void convertInto(FitModel& model, const ParsedTmatrix& tmatrix, const ReadScale& scale) {
  model = *tmatrix.model;
  convertToChannelUnits(model, scale);
  resetConstantParts(model, scale.calCentre);
}

// Compares bits, not values: 0.0 and -0.0 count as different scales, and a NaN matches the same
// NaN, which == would never accept.
bool sameScale(const ReadScale& a, const ReadScale& b) {
  return std::bit_cast<uint32_t>(a.calFactor) == std::bit_cast<uint32_t>(b.calFactor) &&
         std::bit_cast<uint32_t>(a.calCentre) == std::bit_cast<uint32_t>(b.calCentre) &&
         a.intensityMode == b.intensityMode && a.fileUnits == b.fileUnits;
}

}  // namespace

TmatrixOutcome applyTmatrix(Session& s, const ParsedTmatrix& tmatrix) {
  return applyTmatrixWith(s, tmatrix, [&](const ReadScale& scale) { convertInto(s.fitModel, tmatrix, scale); });
}

TmatrixOutcome applyTmatrix(Session& s, const ParsedTmatrix& tmatrix, ConvertedModel& kept) {
  return applyTmatrixWith(s, tmatrix, [&](const ReadScale& scale) {
    // A serial of 0 never counts as a match. The kept serial is cleared before the conversion and
    // set after it, so the model is marked as kept once it is complete.
    if (kept.tmatrixSerial != tmatrix.serial || tmatrix.serial == 0 || !sameScale(kept.scale, scale)) {
      kept.tmatrixSerial = 0;
      convertInto(kept.model, tmatrix, scale);
      kept.scale = scale;
      kept.tmatrixSerial = tmatrix.serial;
    }
    s.fitModel = kept.model;
  });
}

ParameterOutcome enterParameters(Session& s, const ParsedTmatrix& tmatrix, const ParameterRequest& request) {
  ParameterOutcome o;
  if (!s.flags.hasTmatrix) {
    o.status = ParameterStatus::kNoTmatrix;
    o.message = "NO T-MATRIX";
    return o;
  }
  const int32_t total = s.fitResult.freeCount;
  std::vector<int32_t> fix = request.fix;
  std::sort(fix.begin(), fix.end());
  // Sorting has put equal indices side by side for adjacent_find. With total 4, the list 3, 1, 3
  // becomes 1, 3, 3 and is refused, as is a list with 0 or 5. The session is still unchanged at
  // that point, and the status keeps its default kBadRequest.
  const bool fixOk = static_cast<int32_t>(fix.size()) <= total &&
                     std::all_of(fix.begin(), fix.end(), [total](int32_t v) { return v >= 1 && v <= total; }) &&
                     std::adjacent_find(fix.begin(), fix.end()) == fix.end();
  if (static_cast<int32_t>(request.start.size()) != total || !fixOk) {
    o.message = "the request does not suit the " + std::to_string(total) + " parameters of the T-matrix";
    return o;
  }
  RequestAnswers answers(tmatrix, request);
  runParameterEntry(s, answers);
  if (answers.failed) {
    o.status = ParameterStatus::kRebuildFailed;
    o.message = "%@%.TMX not found or erroneous";
    return o;
  }
  // Reached after a successful entry only. The renormalisation comes last because it has to work
  // on the model and values just entered.
  s.flags.hasParameters = true;
  if (s.profile.option(Option::kRenormalise) == 1) renormalise(s);
  s.fitResult.state.iterationCount = 0;
  o.status = ParameterStatus::kEntered;
  return o;
}

}  // namespace qfv
