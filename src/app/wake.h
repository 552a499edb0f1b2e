// The wake time (VELMORA_WAKE, velmora-render's and velmora-plan's --wake,
// the page's wake=): "HH:MM" of local time, the next such time after the
// clock. It chooses the plan's cycles and time+ at start-up, and again as
// the minutes pass while the healing pattern plays, until Enter or a plan key
// (the person's own word) takes the settings over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared_state.h"
#include "plan/wake_choice.h"
#include "platform/clock.h"

namespace velmora {

// Minutes after midnight of "HH:MM" (00:00 to 23:59); false, `why` saying
// what is wrong, for any other text.
bool ParseWake(std::string_view text, int32_t& minutes, std::string& why);

// Seconds from `nowSeconds` to the next moment after it whose local time is
// `wakeMinutes` (a time the clock skips on a daylight-saving change is found
// the next day).
int64_t SecondsUntilWake(Clock& clock, int32_t nowSeconds, int32_t wakeMinutes);

// The state's cycles and time+ for its wake time at the clock's now; whether
// they changed. `lengths` are the plans' lengths at the state's moon factor.
bool ChooseWakePlan(SharedState& state, Clock& clock, const PlanLengths& lengths,
                    WakeChoice* chosen = nullptr);

// At start-up, after the option words: the wake time's choice made, and the
// lines it calls for (the option words' plan settings yielding to it; a plan
// that cannot finish in time, and by how much), each for `say`. `words` are
// the option words. Nothing without a wake time.
template <typename Say>
void StartWake(SharedState& state, Clock& clock, const PlanLengths& lengths,
               const std::vector<std::string>& words, const char* source, Say&& say);

// VELMORA_WAKE's value (none: no wake time): taken, or said on stderr as refused.
void ApplyWakeSetting(SharedState& state, const char* value);

// The lines, as text, beginning with `source` ("velmora: VELMORA_WAKE"):
// "" when there is nothing to say.
std::string WakeYieldLine(const std::vector<std::string>& words, const char* source);
std::string WakeLateLine(Clock& clock, int32_t wakeMinutes, const WakeChoice& chosen,
                         const char* source);

template <typename Say>
void StartWake(SharedState& state, Clock& clock, const PlanLengths& lengths,
               const std::vector<std::string>& words, const char* source, Say&& say) {
  if (state.wakeMinutes < 0) return;
  state.wakeFollows = 1;
  WakeChoice chosen;
  ChooseWakePlan(state, clock, lengths, &chosen);
  const std::string yield = WakeYieldLine(words, source);
  if (!yield.empty()) say(yield);
  const std::string late = WakeLateLine(clock, state.wakeMinutes, chosen, source);
  if (!late.empty()) say(late);
}

}  // namespace velmora
