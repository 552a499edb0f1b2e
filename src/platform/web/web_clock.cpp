/*
 * Serves WebClock's readings from the held time or the device time: floored seconds, local hour
 * and minute, and a millisecond count that never falls.
 */
#include "platform/web/web_clock.h"

#include <cmath>

namespace velmora {

int32_t WebClock::NowSeconds() {
  return static_cast<int32_t>(std::floor(Now() / 1000.0));
}

std::string WebClock::LocalHourMinute(int32_t seconds) {
  const int32_t minutes = source_.localMinutes(static_cast<double>(seconds) * 1000.0);
  return HourMinuteText(minutes / 60, minutes % 60);
}

void WebClock::Sleep(int32_t milliseconds) {
  if (milliseconds > 0 && sleeper) sleeper(milliseconds);
}

int64_t WebClock::MonotonicMs() {
  const auto now = static_cast<int64_t>(Now());
  // If the time steps back, the last reading stands until the clock passes it again.
  if (now > lastMs_) lastMs_ = now;
  return lastMs_;
}

}  // namespace velmora
