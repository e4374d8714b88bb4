#pragma once
// A spectrum file of any format as the subcommands and the Python module read it: detected by
// content or named, decoded into the record a session loads, and loaded. The menus' reader stays
// the DOS one (decodeSpectrum).
#include <string>
#include <string_view>
#include <vector>

#include "spectrum/formats/spectrum_formats.h"
#include "spectrum/spectrum_operations.h"

namespace qfv {

// The file's bytes (readCode 0) read in the given format, or the one its content shows
// (kUnknown). The DOS formats are read by their own reader, as the menus read them.
DecodedSpectrum decodeAnySpectrum(int32_t readCode, std::string_view bytes, SpectrumFormat format);

// The end of a load of a format beside the DOS two (readerCode kReadImported): counts with
// errors become a divided spectrum, nothing else does.
void finishImportedLoad(Session& s);

// The file's velocity column as the spectrum's scale: the velocity of each channel, whatever
// their spacing, is the model's abscissa (the scale a sinusoidal drive uses).
void applyFileVelocities(Session& s, const std::vector<float>& velocities);

// What the file was read as, e.g. "xy" or "chn".
std::string decodedFormatName(const DecodedSpectrum& d);

}  // namespace qfv
