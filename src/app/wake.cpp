/*
 * Turns an "HH:MM" wake time into minutes after midnight, finds how many seconds remain until the
 * clock next shows that local time, and lets that distance choose the plan's cycles and time+ in
 * the shared state. SecondsUntilWake feeds ChooseWakePlan, which writes remCount and timePlus only
 * when the choice differs. WakeYieldLine and WakeLateLine build the start-up messages, and
 * ApplyWakeSetting takes the environment's value.
 */
#include "app/wake.h"

#include <cstdio>

namespace velmora {
namespace {

// Expects LocalHourMinute to give five characters with the colon at index 2; "07:05" gives 7*60+5
// = 425.
int32_t MinuteOfDay(Clock& clock, int32_t seconds) {
  const std::string text = clock.LocalHourMinute(seconds);  // "HH:MM"
  return ((text[0] - '0') * 10 + (text[1] - '0')) * 60 + (text[3] - '0') * 10 + (text[4] - '0');
}

}  // namespace

bool ParseWake(std::string_view text, int32_t& minutes, std::string& why) {
  const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // Only exactly five characters pass, so "7:05" is refused; the size test comes first, so every
  // index that digit reads is in range.
  if (text.size() == 5 && digit(0) && digit(1) && text[2] == ':' && digit(3) && digit(4)) {
    const int32_t hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int32_t mins = (text[3] - '0') * 10 + (text[4] - '0');
    // Refuses "24:00" and "12:60"; "23:59" gives 1439.
    if (hours < 24 && mins < 60) {
      minutes = hours * 60 + mins;
      return true;
    }
  }
  std::string quoted(1, '\'');
  quoted.append(text).push_back('\'');
  why = quoted + " is not a time of day as HH:MM (00:00 to 23:59)";
  return false;
}

int64_t SecondsUntilWake(Clock& clock, int32_t nowSeconds, int32_t wakeMinutes) {
  // Minute by minute from the next whole minute: the first whose local time
  // is the wake time (within two days: one the clock skips is found the day
  // after).
  const int64_t firstMinute = (int64_t{nowSeconds} / 60 + 1) * 60;
  // Starts at the next whole minute: a now of 125 tries 180 first. A now of exactly 120 also tries
  // 180 first, so a wake in the current minute is found a day later. The 49 hours bound the search
  // at 2940 steps.
  for (int64_t at = firstMinute; at < firstMinute + int64_t{49} * 3600; at += 60) {
    if (MinuteOfDay(clock, static_cast<int32_t>(at)) == wakeMinutes) return at - nowSeconds;
  }
  return int64_t{24} * 3600;  // a clock that never shows it: a day (not a real one)
}

bool ChooseWakePlan(SharedState& state, Clock& clock, const PlanLengths& lengths,
                    WakeChoice* chosen) {
  const WakeChoice choice =
      ChooseForWake(lengths, SecondsUntilWake(clock, clock.NowSeconds(), state.wakeMinutes));
  if (chosen) *chosen = choice;
  // An unchanged choice leaves the state alone and returns false.
  if (choice.remCount == state.remCount && choice.timePlus == state.timePlus) return false;
  state.remCount = choice.remCount;
  state.timePlus = choice.timePlus;
  return true;
}

std::string WakeYieldLine(const std::vector<std::string>& words, const char* source) {
  for (const std::string& word : words) {
    // One matching word is enough, and the line is given once however many match.
    if (!word.empty() && (word[0] == '-' || word[0] == '+' || word[0] == 'r')) {
      std::string line = source;
      line.append(
          ": the wake time chooses the cycles and time+; the option words' -N, +N and rN yield "
          "to it");
      return line;
    }
  }
  return "";
}

std::string WakeLateLine(Clock& clock, int32_t wakeMinutes, const WakeChoice& chosen,
                         const char* source) {
  if (chosen.lateSeconds <= 0) return "";
  // Rounds up to whole minutes: 61 seconds late reads as 2 min.
  const int64_t late = (chosen.lateSeconds + 59) / 60;
  const std::string wake = clock.LocalHourMinute(static_cast<int32_t>(
      clock.NowSeconds() + SecondsUntilWake(clock, clock.NowSeconds(), wakeMinutes)));
  std::string line = source;
  line.append(": even the shortest night (");
  line.append(std::to_string(chosen.remCount)).append(" cycles, time+ ");
  line.append(std::to_string(chosen.timePlus)).append(", ");
  line.append(std::to_string(chosen.planMinutes)).append(" min) finishes ");
  line.append(std::to_string(late)).append(" min after ").append(wake);
  return line;
}

void ApplyWakeSetting(SharedState& state, const char* value) {
  // An unset or empty value leaves wakeMinutes as it was.
  if (value == nullptr || *value == '\0') return;
  int32_t minutes = 0;
  std::string why;
  if (ParseWake(value, minutes, why)) {
    state.wakeMinutes = minutes;
  } else {
    std::fprintf(stderr, "velmora: VELMORA_WAKE: %s; the plan is the option words'\n", why.c_str());
  }
}

}  // namespace velmora
