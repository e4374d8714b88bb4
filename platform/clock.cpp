/*
 * Gives the date and time from a fixed reading if one is set, otherwise from the host's clock
 * converted to local time.
 */
#include "platform/clock.h"

#include <sys/time.h>

#include <ctime>

namespace qfv {

namespace {
std::optional<ClockReading>& fixedReading() {
  static std::optional<ClockReading> reading;
  return reading;
}
}  // namespace

ClockReading readClock() {
  if (fixedReading()) return *fixedReading();
  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  ClockReading r;
  // tm counts years from 1900 and months from 0.
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  // A leap second reads as the 59th, as DOS knows no 60th.
  r.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  // Cut off, not rounded: 987654 microseconds give 98, so the value stays within 0..99.
  r.hundredths = static_cast<int32_t>(now.tv_usec / 10000);
  return r;
}

void setFixedClock(std::optional<ClockReading> reading) { fixedReading() = reading; }

}  // namespace qfv
