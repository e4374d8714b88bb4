// Spectrum files of either format: the probe and the decoders on the bytes, and the same
// file loaded through the drives as the acquisition exchange names it.
#include "dialogs/spectrum_load_dialog.h"
#include "dialogs/working_forms.h"
#include "fuzz/support/fuzz_support.h"
#include "spectrum/spectrum_reader.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::FreshPc pc(fuzz::someKeys());

  const int32_t probe = probeSpectrumBytes(bytes);
  fuzz::require(probe == kReadUnformatted || probe == kReadAscii || probe == kReadUnknownFormat,
                "the probe answers 0, 1 or -2");
  Title title;
  ChannelCounts counts{};
  // No successful decode can give -7, so finding it afterwards shows that a failed decode did not
  // write to count.
  int32_t count = -7;
  const int32_t code = decodeSpectrumBytes(bytes, title, counts, count);
  if (code >= 0) {
    fuzz::require(code == probe, "a decoded file has the probed format");
    fuzz::require(count >= 1 && count <= kMaxChannels, "a decoded spectrum has 1..1024 channels");
  } else {
    fuzz::require(count == -7, "a failed decode leaves the count alone");
  }

  fuzz::writeWorkFile("FUZZ.SPC", bytes);
  fuzz::require(probeSpectrumFormat(FileName("C:\\FUZZ.SPC")) == probe, "the file probe sees the bytes' format");
  // The directory and the name are set separately, as the load by name takes them; drive C: is the
  // work directory, so together they reach the file just written.
  profile.spectrumDir = "C:\\";
  acquisition.exchangeName = "FUZZ.SPC";
  bool failed = false;
  // The result is ignored because a load may stop at a message once the keys are used up; failed
  // must already be right by then.
  fuzz::untilKeysRunOut([&] { loadSpectrumByName(failed); });
  fuzz::require(failed == (code < 0), "a load fails exactly when the decode does");
  fuzz::checkStateLimits("a spectrum load");
  if (code >= 0) {
    // A full 1024 values with a negative first one hold 512 counts followed by their 512 errors,
    // so the load must report 512 channels and not 1024.
    const bool dividedMark = count == kMaxChannels && counts[0] < 0.0f;
    fuzz::require(spectrum.channelCount == (dividedMark ? kMaxChannels / 2 : count),
                  "the loaded count is the decoded one");
  }
  return 0;
}
