#pragma once
// Spectrum files that read, but not as their user probably meant: the warnings "qfv fit"
// gives before it fits them as the menus would.
#include <string>
#include <string_view>
#include <vector>

namespace qfv::batch {

// The warnings for a spectrum file's bytes: an ASCII spectrum whose lines hold more than one
// number (only the first is read), and one with more values than a spectrum holds.
std::vector<std::string> spectrumInputWarnings(std::string_view bytes);

}  // namespace qfv::batch
