#pragma once
// Single edit-descriptor fields on double values, shared by the record formatter; the
// public float versions in io/format.h forward here.
#include <cstdint>
#include <string>

namespace qfv::io::detail {

// A width of 0 means "as many columns as the value needs".
std::string fieldI(int64_t value, int w, int minDigits = 0);
std::string fieldF(double value, int w, int d);
std::string fieldE(double value, int w, int d, char letter = 'E');
std::string fieldG(double value, int w, int d);
std::string fieldL(bool value, int w);
std::string stars(int w);

}  // namespace qfv::io::detail
