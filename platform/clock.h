#pragma once
// The machine's clock: local date and time as DOS functions 2Ah and 2Ch give them. Tests
// set a fixed reading so that dated output is reproducible.
#include <cstdint>
#include <optional>

namespace qfv {

struct ClockReading {
  int32_t year = 1980;  // four digits
  int32_t month = 1;
  int32_t day = 1;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t hundredths = 0;
};

// The fixed reading when one is set, else the host's local time.
ClockReading readClock();
// A fixed reading for every later readClock; nullopt returns to the host clock.
void setFixedClock(std::optional<ClockReading> reading);

}  // namespace qfv
