// WebClock: the device's clock and time zone, read through a time source (the
// bridge in a browser, a virtual clock in the native tests). Its sleep is the
// audio thread's: a sleeper the host installs (the generator's coroutine)
// waits; without one, a sleep returns at once, since a browser's threads may
// not block. While the audio thread catches up with an absence the clock is
// held at the time being caught up, block by block.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace velmora {

struct WebTimeSource {
  std::function<double()> nowMs;                // ms since 1970 (UTC)
  std::function<int32_t(double)> localMinutes;  // minutes past local midnight of a time
};

class WebClock final : public Clock {
 public:
  explicit WebClock(WebTimeSource source) : source_(std::move(source)) {}

  int32_t NowSeconds() override;
  std::string LocalHourMinute(int32_t seconds) override;
  void Sleep(int32_t milliseconds) override;
  // Never goes back, though the device's clock may be set back.
  int64_t MonotonicMs() override;
  int64_t AsleepMs() override { return 0; }

  // The device's own time, held or not.
  double DeviceMs() const { return source_.nowMs(); }
  // From here the clock reads `ms` (the time being caught up) until Release.
  void HoldAt(double ms) { held_ = ms; }
  void Release() { held_.reset(); }

  std::function<void(int32_t)> sleeper;

 private:
  double Now() const { return held_ ? *held_ : source_.nowMs(); }

  WebTimeSource source_;
  std::optional<double> held_;
  int64_t lastMs_ = 0;
};

}  // namespace velmora
