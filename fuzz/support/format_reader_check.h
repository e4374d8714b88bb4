#pragma once
// What every reader of a spectrum format must keep to on any bytes: it ends, refuses with a
// reason or gives 1 to 65536 finite counts (errors and velocities, when there, one a count);
// the load takes what a spectrum holds and refuses the rest; detection and the named reader agree.
#include <cmath>
#include <memory>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "spectrum/formats/spectrum_formats.h"
#include "spectrum/formats/spectrum_import.h"

namespace qfv::fuzz {

inline void checkFormatReader(SpectrumFormat format, std::string_view bytes) {
  const ImportOutcome o = readSpectrumOfFormat(format, bytes);
  if (o.ok) {
    const ImportedSpectrum& s = o.spectrum;
    require(s.format == format, "a reader names its own format");
    require(!s.counts.empty() && s.counts.size() <= kMaxImportedChannels, "1 to 65536 channels");
    require(s.errors.empty() || s.errors.size() == s.counts.size(), "an error a count");
    require(s.velocities.empty() || s.velocities.size() == s.counts.size(), "a velocity a count");
    for (float c : s.counts) require(std::isfinite(c), "finite counts");
    for (float e : s.errors) require(e > 0.0f && std::isfinite(e), "positive finite errors");
  } else {
    require(!o.error.empty(), "a refusal says why");
  }
  const DecodedSpectrum named = decodeAnySpectrum(0, bytes, format);
  require(named.readerCode == kReadImported || named.readerCode == kReadFormatError, "a named read is taken or refused");
  require((named.readerCode == kReadImported) <= o.ok, "the load takes only what the reader read");
  if (named.readerCode == kReadImported) {
    require(named.count >= 1 && named.count <= kMaxChannels, "a loaded spectrum has 1 to 1024 channels");
    require(!named.withErrors || 2 * named.count <= kMaxChannels, "errors fit after the counts");
    auto session = std::make_unique<Session>();
    initSession(*session);
    require(loadDecodedSpectrum(*session, named, "FUZZ").ok, "a decoded spectrum loads");
    const SpectrumData& sp = session->spectrum;
    require(sp.fitFirst >= 1 && sp.fitFirst <= sp.fitLast && sp.fitLast <= sp.channelCount, "the fit range lies inside");
    if (!named.velocities.empty()) applyFileVelocities(*session, named.velocities);
  }
  const SpectrumFormat detected = detectSpectrumFormat(bytes);
  const DecodedSpectrum any = decodeAnySpectrum(0, bytes, SpectrumFormat::kUnknown);
  require(any.format == detected, "the read names the format detected");
  if (detected == format) require(any.readerCode == named.readerCode, "the detected read is the named one");
}

}  // namespace qfv::fuzz
