/*
 * Turns option words and the after-night and noise texts into values in the shared state.
 * ApplyOptionWord dispatches each word on its first character and parses its number with the two
 * atoi-like parsers. ReadOptions applies the words in order, so a later word overrides an earlier
 * one for the same field ("r5" then "-1" leaves remCount at 6), and bounds the plan settings only
 * after every word. The after-night and noise parsers refuse strictly with a reason, which the
 * Setting wrappers print on stderr.
 */
#include "app/options.h"

#include <cstdio>

namespace velmora {

// Each digit shifts the value one nibble left, so bits above 32 fall off; "378" builds 0x3, 0x37,
// then 0x378.
uint32_t ParseHex(const char* text) {
  uint32_t value = 0;
  for (;; ++text) {
    const char c = *text;
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return value;
    }
    value = (value << 4) + digit;
  }
}

int32_t ParseDecimal(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + static_cast<uint32_t>(*text - '0');
  }
  // Negation is done on the unsigned magnitude so it wraps instead of overflowing: "-3" gives
  // 0xFFFFFFFD, read back as -3.
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

void ApplyOptionWord(SharedState& state, const char* word) {
  const auto selector = static_cast<signed char>(word[0]);
  // An empty word's selector is the zero byte, which falls to the default case, and `number` never
  // points past its terminator.
  const char* number = word[0] != '\0' ? word + 1 : word;
  switch (selector) {
    case '0': {
      // The whole word is parsed, selector included, because '0' is itself a hex digit that adds
      // nothing: "0378" sets the data port to 0x378 and the control port to 0x37A.
      const auto port = static_cast<uint16_t>(ParseHex(word));
      state.lptDataPort = port;
      state.lptControlPort = static_cast<uint16_t>(port + 2);
      break;
    }
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
      state.lptOnPattern = static_cast<int16_t>(selector - '0');
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
      state.dutyRange = selector - 'a';
      break;
    case ':':
      state.invertedPulse = 1;
      break;
    case '!': {
      // The light level has an upper bound only; the addition wraps like the
      // rest of the 32-bit option arithmetic.
      const auto level = static_cast<int32_t>(static_cast<uint32_t>(ParseDecimal(number)) + 1u);
      // "!3" gives level 4 and "!9" is held at 8; any level word also switches to light mode.
      state.lightLevel = level > 8 ? 8 : level;
      state.soundMode = 0;
      break;
    }
    case '-': {
      // The count is 7 minus the number, floored at 2: "-1" gives 6 cycles, "-9" gives 2.
      const auto cycles = static_cast<int32_t>(7u - static_cast<uint32_t>(ParseDecimal(number)));
      state.remCount = cycles < 2 ? 2 : cycles;
      break;
    }
    case '+': {
      const int32_t timePlus = ParseDecimal(number);
      state.timePlus = timePlus > 6 ? 6 : timePlus;
      break;
    }
    case '.':
      state.healingMode = 0;
      break;
    case '#':
      state.toneMode = 1;
      break;
    case 'm':
      state.moonFactor = ParseDecimal(number);
      break;
    case 'r':
      state.remCount = ParseDecimal(number);
      break;
    default:
      break;  // unknown words are ignored
  }
}

BoundReport ReadOptions(SharedState& state, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) ApplyOptionWord(state, argv[i]);
  return BoundPlanSettings(state);
}

BoundReport ReadOptions(SharedState& state, const std::vector<std::string>& words) {
  // Word 0 stands in for the program's name because the other overload starts at index 1; the
  // pointers borrow from `words` for the call.
  std::vector<const char*> argv{"velmora"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  return ReadOptions(state, static_cast<int>(argv.size()), argv.data());
}

namespace {

// The decimal digits of `digits` as a number up to `most`; -1 for anything
// else (no digits, another character, more than `most`).
int32_t WholeNumberUpTo(std::string_view digits, int32_t most) {
  int32_t value = 0;
  for (const char c : digits) {
    // Testing value > most before the next multiply keeps the value at most most*10+9 (1209 for
    // 120), so it cannot overflow; leading zeros pass, "0120" reads as 120.
    if (c < '0' || c > '9' || value > most) return -1;
    value = value * 10 + (c - '0');
  }
  return digits.empty() || value > most ? -1 : value;
}

}  // namespace

bool ParseAfterNight(std::string_view text, AfterNight& out, std::string& why) {
  std::string quoted(1, '\'');
  quoted.append(text).push_back('\'');
  if (text == "healing") {
    out = AfterNight{};
    return true;
  }
  if (text == "fade") {
    out = AfterNight{true, kDefaultFadeMinutes};
    return true;
  }
  if (text.substr(0, 5) != "fade:") {
    why = quoted + " is neither healing nor fade[:MINUTES]";
    return false;
  }
  // "fade:", "fade:x" and "fade:0" all come out below 1 and are refused below; `out` is untouched
  // on refusal.
  const int32_t minutes = WholeNumberUpTo(text.substr(5), kMaxFadeMinutes);
  if (minutes < 1) {
    why = quoted + ": the fade's MINUTES are a whole number from 1 to " +
          std::to_string(kMaxFadeMinutes);
    return false;
  }
  out = AfterNight{true, minutes};
  return true;
}

void ApplyAfterNight(SharedState& state, const AfterNight& after) {
  state.fadeAfterNight = after.fade ? 1 : 0;
  state.fadeMinutes = after.minutes;
}

void ApplyAfterNightSetting(SharedState& state, const char* value) {
  if (value == nullptr) return;
  AfterNight after;
  std::string why;
  if (ParseAfterNight(value, after, why)) {
    ApplyAfterNight(state, after);
  } else {
    std::fprintf(stderr, "velmora: VELMORA_AFTER: %s; the healing plays on after the night\n",
                 why.c_str());
  }
}

bool ParseNoise(std::string_view text, NoiseChoice& out, std::string& why) {
  std::string quoted(1, '\'');
  quoted.append(text).push_back('\'');
  const size_t colon = text.find(':');
  // Without a colon, find gives npos and the whole text is the name, so "pink" keeps level 3 while
  // "pink:10" sets 10.
  const std::string_view name = text.substr(0, colon);
  NoiseChoice chosen;
  if (name == "brown") {
    chosen.kind = NoiseKind::kBrown;
  } else if (name == "pink") {
    chosen.kind = NoiseKind::kPink;
  } else if (name == "white") {
    chosen.kind = NoiseKind::kWhite;
  } else {
    why = quoted + " is none of brown, pink and white[:LEVEL]";
    return false;
  }
  if (colon != std::string_view::npos) {
    const int32_t level = WholeNumberUpTo(text.substr(colon + 1), kMaxNoiseLevel);
    if (level < 1) {
      why = quoted + ": the noise's LEVEL is a whole number of percent from 1 to " +
            std::to_string(kMaxNoiseLevel);
      return false;
    }
    chosen.level = level;
  }
  out = chosen;
  return true;
}

void ApplyNoise(SharedState& state, const NoiseChoice& noise) {
  state.noiseKind = static_cast<Flag>(noise.kind);
  state.noiseLevel = noise.level;
}

void ApplyNoiseSetting(SharedState& state, const char* value) {
  // An empty value counts as unset: nothing plays and nothing is printed.
  if (value == nullptr || *value == '\0') return;
  NoiseChoice noise;
  std::string why;
  if (ParseNoise(value, noise, why)) {
    ApplyNoise(state, noise);
  } else {
    std::fprintf(stderr, "velmora: VELMORA_NOISE: %s; no noise plays\n", why.c_str());
  }
}

}  // namespace velmora
