#pragma once
// The EGA plot colours packed in option 20: one hexadecimal digit a colour, read as the plot
// reads them (the spectrum's digit is the whole quotient by 16^4).
#include <array>
#include <cstdint>

namespace qfv {

constexpr int kEgaColourCount = 5;  // cursor, scale, frame, fit curve, spectrum; digit 0 first

// Digit i (0 the least significant .. 4) of a colour code, as the plot takes it.
int32_t egaColourDigit(int32_t code, int i);

struct EgaColoursRequest {
  // One answer a colour, digit 0 first; 0 keeps the digit, any other value replaces it.
  std::array<int32_t, kEgaColourCount> answers{};
};
struct EgaColoursOutcome {
  int32_t code = 0;
};
// The sum of the five digits, kept or answered, each times its power of 16.
EgaColoursOutcome composeEgaColours(int32_t code, const EgaColoursRequest& r);

}  // namespace qfv
