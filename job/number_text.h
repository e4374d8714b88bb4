#pragma once
// Numbers as the outcomes show them: rounded to their errors, or as typed at a prompt.
#include <charconv>
#include <string>

namespace qfv::batch {

// printf's %.Nf, %.Ng and %.Ne of a finite value, appended.
void appendChars(std::string& out, double v, std::chars_format form, int precision);
void appendFixed(std::string& out, double v, int decimals);
void appendSeven(std::string& out, double v);
// 10^k, exact where a double holds it.
double powerOfTen(int k);
// "value \u00b1 error", both rounded to the second significant digit of the error, appended.
void appendRounded(std::string& out, double value, double error);

// "value \u00b1 error", both rounded to the second significant digit of the error.
std::string roundedValue(double value, double error);

// A value as it is typed at a prompt so that the number reader reads it back: the shortest
// decimal form, the exponent with a capital E.
std::string typedValue(float value);

}  // namespace qfv::batch
