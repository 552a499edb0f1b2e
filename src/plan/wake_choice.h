// Wake by a time: the plan's sleep cycles (2..7) and time+ (0..6) chosen so
// that a night started now finishes at or before the wake time, as late as
// possible (between equal finishes, more cycles); when even the shortest
// plan finishes after it, the shortest.
#pragma once

#include <array>
#include <cstdint>

namespace velmora {

inline constexpr int32_t kFewestCycles = 2;
inline constexpr int32_t kMostCycles = 7;
inline constexpr int32_t kMostTimePlus = 6;

// Every plan's length in minutes at one moon factor, [remCount - 2][timePlus].
using PlanLengths =
    std::array<std::array<int32_t, kMostTimePlus + 1>, kMostCycles - kFewestCycles + 1>;
PlanLengths PlanLengthsFor(int32_t moonFactor);

struct WakeChoice {
  int32_t remCount = 0;
  int32_t timePlus = 0;
  int32_t planMinutes = 0;
  int64_t lateSeconds = 0;  // how long after the wake time it finishes (0: in time)
};
// The plan for a night that has `secondsLeft` until the wake time.
WakeChoice ChooseForWake(const PlanLengths& lengths, int64_t secondsLeft);

}  // namespace velmora
