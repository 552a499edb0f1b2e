// The option words of the command line: each word's first character selects
// what it sets; unknown words are ignored and nothing is reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/plan_bounds.h"
#include "app/shared_state.h"
#include "generator/noise_bed.h"

namespace velmora {

// The hexadecimal value of the leading hex digits of `text` (either case),
// keeping the low 32 bits; stops at the first other character.
uint32_t ParseHex(const char* text);

// The decimal value by the rules of atoi: leading white space, one optional
// sign, digits up to the first other character, no digits = 0. There is no
// overflow check: the value wraps modulo 2^32.
int32_t ParseDecimal(const char* text);

// Applies one option word to the state exactly as its selector says, with no
// bound beyond the word's own.
void ApplyOptionWord(SharedState& state, const char* word);

// Applies words 1..argc-1 of an argument vector (word 0 is the program's name)
// in order, then bounds the plan settings so that no plan can break; returns
// what the bound moved. Window thread, once at start-up.
BoundReport ReadOptions(SharedState& state, int argc, const char* const* argv);

// The same for the option words alone, as they follow the program's name.
BoundReport ReadOptions(SharedState& state, const std::vector<std::string>& words);

// What follows the night's finish, as VELMORA_AFTER, velmora-render's --after
// and the page's after= give it: "healing" (as designed) or "fade[:MINUTES]",
// MINUTES 1 to 120 (default 10).
inline constexpr int32_t kDefaultFadeMinutes = 10;
inline constexpr int32_t kMaxFadeMinutes = 120;
struct AfterNight {
  bool fade = false;
  int32_t minutes = kDefaultFadeMinutes;
};
// Returns false for any other text, `why` saying what is wrong with it.
bool ParseAfterNight(std::string_view text, AfterNight& out, std::string& why);
void ApplyAfterNight(SharedState& state, const AfterNight& after);
// VELMORA_AFTER's value (none: healing): applied, or said on stderr as
// refused, the healing then playing as designed.
void ApplyAfterNightSetting(SharedState& state, const char* value);

// A bed of noise under the pulses, as VELMORA_NOISE, velmora-render's
// --noise and the page's noise= give it: "brown", "pink" or "white", with
// ":LEVEL" its RMS in percent of full scale, 1 to 50 (default 3).
inline constexpr int32_t kDefaultNoiseLevel = 3;
inline constexpr int32_t kMaxNoiseLevel = 50;
struct NoiseChoice {
  NoiseKind kind = NoiseKind::kNone;
  int32_t level = kDefaultNoiseLevel;
};
// Returns false for any other text, `why` saying what is wrong with it.
bool ParseNoise(std::string_view text, NoiseChoice& out, std::string& why);
void ApplyNoise(SharedState& state, const NoiseChoice& noise);
// VELMORA_NOISE's value (none: no noise): applied, or said on stderr as
// refused; in light mode, said to do nothing there.
void ApplyNoiseSetting(SharedState& state, const char* value);

}  // namespace velmora
