#pragma once
// DOS devices and services the report uses: the system date and time (DOS 2Ah, 2Ch) and the
// printers "LPT1" and "LPT2" opened as files.
#include <cstdint>
#include <memory>

#include "io/unit.h"

namespace qfv {

// year with four digits.
void getDate(int32_t& year, int32_t& month, int32_t& day);
void getTime(int32_t& hour, int32_t& minute, int32_t& second);

// A unit on printer port 0 (LPT1) or 1 (LPT2): records keep their first character and end
// with CR LF; the whole output goes to the printer when the unit is closed (close is false
// when the printer did not take it). nullptr when the printer is not ready.
std::unique_ptr<io::Unit> openPrinter(int port);

}  // namespace qfv
