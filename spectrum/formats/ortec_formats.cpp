// The two binary spectra of the ORTEC systems, little-endian throughout: the integer spectrum
// (.chn: a 32-byte header, a 32-bit count a channel, a 512-byte trailer with the descriptions)
// and the multichannel-scaler spectrum (.mcs: a 256-byte header, then the pass's counts).
#include <cstring>

#include "spectrum/formats/spectrum_formats.h"

namespace qfv {

namespace {

constexpr size_t kChnHeaderBytes = 32;
constexpr size_t kChnChannelCountAt = 30;
constexpr int16_t kChnTag = -1;
constexpr int16_t kChnTrailerTag = -101;
constexpr int16_t kChnQuadraticTrailerTag = -102;
constexpr size_t kChnTrailerBytes = 512;
constexpr size_t kChnSampleAt = 320;  // in the trailer: a length byte, then up to 63 characters
constexpr size_t kDescriptionMax = 63;

constexpr size_t kMcsHeaderBytes = 256;
constexpr int16_t kMcsTag = -4;
constexpr size_t kMcsPassLengthAt = 10;
constexpr size_t kMcsSampleAt = 128;

uint16_t u16At(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

uint32_t u32At(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16At(b, at)) | (static_cast<uint32_t>(u16At(b, at + 2)) << 16);
}

// A description as the headers keep it: a length byte, then the characters.
std::string description(std::string_view b, size_t at) {
  if (at >= b.size()) return {};
  const size_t n = std::min<size_t>(static_cast<uint8_t>(b[at]), kDescriptionMax);
  return std::string(b.substr(at + 1, std::min(n, b.size() - at - 1)));
}

ImportOutcome failed(std::string why) {
  ImportOutcome o;
  o.error = std::move(why);
  return o;
}

// Counts of 32 bits from at; the caller has checked that they are there.
std::vector<float> countsAt(std::string_view b, size_t at, size_t n) {
  std::vector<float> counts(n);
  for (size_t i = 0; i < n; ++i) counts[i] = static_cast<float>(u32At(b, at + 4 * i));
  return counts;
}

std::string truncation(size_t declared, size_t header, size_t size) {
  return "it declares " + std::to_string(declared) + " channels, " + std::to_string(4 * declared) +
         " bytes of counts, but holds " + std::to_string(size > header ? size - header : 0) + " after its header";
}

}  // namespace

ImportOutcome readChnFile(std::string_view b) {
  if (b.size() < kChnHeaderBytes) return failed("it ends inside the 32-byte header");
  if (static_cast<int16_t>(u16At(b, 0)) != kChnTag) return failed("its first word is not -1, the mark of an integer spectrum");
  const size_t n = u16At(b, kChnChannelCountAt);
  if (n == 0) return failed("it declares no channels");
  if (b.size() < kChnHeaderBytes + 4 * n) return failed(truncation(n, kChnHeaderBytes, b.size()));
  ImportOutcome o;
  ImportedSpectrum& s = o.spectrum;
  s.format = SpectrumFormat::kChn;
  s.counts = countsAt(b, kChnHeaderBytes, n);
  const size_t trailer = kChnHeaderBytes + 4 * n;
  if (b.size() >= trailer + kChnTrailerBytes) {
    const auto tag = static_cast<int16_t>(u16At(b, trailer));
    if (tag == kChnTrailerTag || tag == kChnQuadraticTrailerTag) s.title = description(b, trailer + kChnSampleAt);
  }
  o.ok = true;
  return o;
}

ImportOutcome readMcsFile(std::string_view b) {
  if (b.size() < kMcsHeaderBytes) return failed("it ends inside the 256-byte header");
  if (static_cast<int16_t>(u16At(b, 0)) != kMcsTag) return failed("its first word is not -4, the mark of a multichannel-scaler spectrum");
  const size_t n = u16At(b, kMcsPassLengthAt);
  if (n == 0) return failed("it declares no channels");
  if (b.size() < kMcsHeaderBytes + 4 * n) return failed(truncation(n, kMcsHeaderBytes, b.size()));
  ImportOutcome o;
  ImportedSpectrum& s = o.spectrum;
  s.format = SpectrumFormat::kMcs;
  s.counts = countsAt(b, kMcsHeaderBytes, n);
  s.title = description(b, kMcsSampleAt);
  o.ok = true;
  return o;
}

}  // namespace qfv
