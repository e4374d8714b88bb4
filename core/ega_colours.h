#pragma once
// The EGA plot colours packed in option 20: one hexadecimal digit a colour.
#include <array>
#include <cstdint>

namespace qfv {

constexpr int kEgaColourCount = 5;  // cursor, scale, frame, fit curve, spectrum; digit 0 first

// Digit i (0 the least significant) of a colour code.
int32_t egaColourDigit(int32_t code, int i);

struct EgaColoursRequest {
  // One answer a colour, digit 0 first; 0 keeps the digit, any other value replaces it.
  std::array<int32_t, kEgaColourCount> answers{};
};
struct EgaColoursOutcome {
  int32_t code = 0;
};
// The colour code with the answers put in; digits above the fifth stay as they are.
EgaColoursOutcome composeEgaColours(int32_t code, const EgaColoursRequest& r);

}  // namespace qfv
