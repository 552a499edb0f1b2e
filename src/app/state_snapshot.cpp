/*
 * Copies the shared state into trivially copyable blocks and back, one load or store per scalar
 * named in VELMORA_SNAPSHOT_SCALARS, with the envelope, repaint flags and state text alongside.
 * The plan's curves travel separately, and TakePlan reports whether they changed since the last
 * copy.
 */
#include "app/state_snapshot.h"

#include <string_view>

namespace velmora {

void TakeSnapshot(SharedState& state, StateSnapshot& out) {
#define VELMORA_SNAPSHOT_TAKE(name) out.name = state.name.Load();
  VELMORA_SNAPSHOT_SCALARS(VELMORA_SNAPSHOT_TAKE)
#undef VELMORA_SNAPSHOT_TAKE
  for (size_t i = 0; i < out.envelope.size(); ++i) out.envelope[i] = state.envelope[i];
  for (int i = 0; i < kRepaintFlagCount; ++i) {
    out.repaintFlags[i] = state.repaintFlags[i];
    state.repaintFlags[i] = 0;
  }
  state.stateText.CopyTo(out.stateText);
}

void ApplySnapshot(const StateSnapshot& snapshot, SharedState& state) {
#define VELMORA_SNAPSHOT_APPLY(name) state.name = snapshot.name;
  VELMORA_SNAPSHOT_SCALARS(VELMORA_SNAPSHOT_APPLY)
#undef VELMORA_SNAPSHOT_APPLY
  for (size_t i = 0; i < snapshot.envelope.size(); ++i) state.envelope[i] = snapshot.envelope[i];
  for (int i = 0; i < kRepaintFlagCount; ++i) {
    // Only raised flags are stored, so requests already pending on this side stay until painted.
    if (snapshot.repaintFlags[i] != 0) state.repaintFlags[i] = 1;
  }
  state.stateText.Set(std::string_view(snapshot.stateText.data()));
}

bool TakePlan(const SharedState& state, PlanSnapshot& out) {
  bool changed = false;
  for (int32_t i = 0; i < kPlanCapacityMinutes; ++i) {
    const int16_t freq = state.planFreq[i];
    const int16_t seconds = state.planPulseSeconds[i];
    // Compares with what `out` held from the previous call, so the caller keeps one PlanSnapshot
    // across calls; every entry is still refreshed.
    changed |= freq != out.planFreq[i] || seconds != out.planPulseSeconds[i];
    out.planFreq[i] = freq;
    out.planPulseSeconds[i] = seconds;
  }
  return changed;
}

void ApplyPlan(const PlanSnapshot& plan, SharedState& state) {
  for (int32_t i = 0; i < kPlanCapacityMinutes; ++i) {
    state.planFreq[i] = plan.planFreq[i];
    state.planPulseSeconds[i] = plan.planPulseSeconds[i];
  }
}

}  // namespace velmora
