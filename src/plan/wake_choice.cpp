/*
 * Picks a night's plan for a wake time. PlanLengthsFor walks every cycles and time+ pair through
 * WalkNightPlan with a visitor that ignores pulses, keeping only its length in whole minutes
 * (truncated); ChooseForWake scans that table.
 */
#include "plan/wake_choice.h"

#include "plan/night_plan.h"

namespace velmora {

PlanLengths PlanLengthsFor(int32_t moonFactor) {
  PlanLengths lengths{};
  struct {
    void Pulse(const PlanPulse&) {}
    void CycleStart(int32_t, int32_t) {}
  } ignore;
  for (int32_t r = kFewestCycles; r <= kMostCycles; ++r) {
    for (int32_t t = 0; t <= kMostTimePlus; ++t) {
      const PlanWalkResult walk = WalkNightPlan(PlanSettings{r, t, moonFactor}, ignore);
      lengths[r - kFewestCycles][t] = static_cast<int32_t>(walk.planClockMs / 60000);
    }
  }
  return lengths;
}

WakeChoice ChooseForWake(const PlanLengths& lengths, int64_t secondsLeft) {
  WakeChoice best{};
  WakeChoice shortest{};
  bool fits = false;
  for (int32_t r = kFewestCycles; r <= kMostCycles; ++r) {
    for (int32_t t = 0; t <= kMostTimePlus; ++t) {
      const int32_t minutes = lengths[r - kFewestCycles][t];
      // Later finishes first; at an equal finish the later r, which has more cycles.
      if (int64_t{minutes} * 60 <= secondsLeft && (!fits || minutes >= best.planMinutes)) {
        best = {r, t, minutes, 0};
        fits = true;
      }
      // remCount 0 marks no shortest yet, since r starts at 2; with <= a later pair of equal
      // length replaces an earlier one.
      if (shortest.remCount == 0 || minutes <= shortest.planMinutes) shortest = {r, t, minutes, 0};
    }
  }
  if (fits) return best;
  // Positive: the shortest plan overruns the wake time by this many seconds, e.g. 95 minutes with
  // 5400 seconds left gives 300.
  shortest.lateSeconds = int64_t{shortest.planMinutes} * 60 - secondsLeft;
  return shortest;
}

}  // namespace velmora
