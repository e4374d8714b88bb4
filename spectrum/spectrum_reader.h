#pragma once
// Spectrum files: the format probe, the reader of ASCII and unformatted spectra, and the end
// of a load on a session.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/state.h"

namespace qfv {

using ChannelCounts = std::array<float, kMaxChannels>;

// readerCode values.
constexpr int32_t kReadUnformatted = 0;
constexpr int32_t kReadAscii = 1;
constexpr int32_t kReadCannotOpen = -1;
constexpr int32_t kReadUnknownFormat = -2;
constexpr int32_t kReadCannotOpenFormat = -3;
constexpr int32_t kReadTitleFailed = -4;
constexpr int32_t kReadCountFailed = -5;
constexpr int32_t kReadNoChannels = -6;
// A file of a format beside the DOS two: read, or refused for the reason its reader gives.
constexpr int32_t kReadImported = 2;
constexpr int32_t kReadFormatError = -7;

// 0 unformatted, 1 ASCII, -1 cannot be opened, -2 neither format.
int32_t probeSpectrumFormat(const FileName& path);
// The same on a file's bytes (never -1).
int32_t probeSpectrumBytes(std::string_view bytes);

// Reads a spectrum file. title, counts and count are written only on success (failed false,
// readerCode 0 or 1).
void readSpectrumFile(const FileName& path, Title& title, ChannelCounts& counts, int32_t& count,
                      bool& failed, int32_t& readerCode);
// The same on a file's bytes; returns the readerCode.
int32_t decodeSpectrumBytes(std::string_view bytes, Title& title, ChannelCounts& counts, int32_t& count);

// A divided spectrum's file marks itself by its first ratio r kept as -r - 1 (below zero for
// any ratio above -1); the same step takes the mark off.
inline float flippedDividedMark(float first) { return -first - 1.0f; }

// After a successful read: option 4, the divided mark, fit bounds, display range.
void finishSpectrumLoad(Session& s, int32_t readerCode);

// First line of the message for a failed read, e.g. " FILE FORMAT ERROR NO:[-5]".
std::string readerErrorText(int32_t readerCode);
// The file picker's search mask for spectra in spectrumDir, as option 4 chooses it.
std::string spectrumSearchPattern(const Profile& options);

}  // namespace qfv
