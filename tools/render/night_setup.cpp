/*
 * Prepares the simulated state for a render and schedules the switch out of healing. SetUpNight
 * applies its steps in a fixed order: the moon factor, the option words, the wake choice, what
 * follows the night, then the noise. It returns which settings the bounds moved, and BoundNotes
 * turns that report into message lines.
 */
#include "tools/render/night_setup.h"

#include "app/sim_sound_run.h"
#include "plan/moon.h"
#include "tools/tool_args.h"

namespace velmora::render {

BoundReport SetUpNight(const RenderRequest& request, SharedState& state, SimClock& clock) {
  ComputeMoonFactor(state, clock);
  const BoundReport bounds = ReadOptions(state, request.words);
  if (request.wakeMinutes >= 0) {
    // With healing first, the night starts that many seconds after the clock's present, and the
    // wake is chosen for that later start: 600 seconds of healing begun at 22:00 plan a night from
    // 22:10.
    const int32_t enter =
        request.mode == RenderMode::kHealingThenProgramme ? request.healingSeconds : 0;
    tools::ChooseToolWake(state, clock.NowSeconds() + enter, request.wakeMinutes, request.words,
                          "velmora-render: --wake");
  }
  ApplyAfterNight(state, request.after);
  ApplyNoise(state, request.noise);
  if (request.mode == RenderMode::kProgramme) state.healingMode = 0;
  return bounds;
}

void PressEnterAfter(SimSoundRun& run, int32_t seconds) {
  // The lambda holds run by reference, so run must outlive the scheduled moment. Seconds is
  // widened to 64 bits before multiplying: 43200 gives 43200000 ms.
  run.clock.At(run.clock.NowMs() + int64_t{seconds} * 1000, [&run] { run.state.healingMode = 0; });
}

std::vector<std::string> BoundNotes(const BoundReport& bounds) {
  std::vector<std::string> notes;
  for (int i = 0; i < bounds.count; ++i) {
    const ClampedSetting& c = bounds.clamped[i];
    notes.push_back(std::string(c.name) + " " + std::to_string(c.given) + " is outside " +
                    std::to_string(c.range.min) + ".." + std::to_string(c.range.max) + "; using " +
                    std::to_string(c.used));
  }
  return notes;
}

}  // namespace velmora::render
