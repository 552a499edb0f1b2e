/*
 * Builds the single JSON object text that hands the shared numbers to the web scripts: window
 * size, sample rate, silence value, pacing times, buffer capacities, due codes, key codes, choice
 * indices, fade limits and one quoted line. Object turns a list of name and integer pairs into a
 * nested object, and Quoted wraps a text in quotes. WebConstantsJson appends each member after a
 * comma, so only the first member goes without one.
 */
#include "app/web_constants.h"

#include <initializer_list>
#include <utility>

#include "app/options.h"
#include "app/shared_state.h"
#include "app/units.h"
#include "app/web_audio_night.h"
#include "app/web_state_pacing.h"
#include "platform/web/web_due.h"
#include "platform/web/web_options.h"
#include "platform/window_host.h"

namespace velmora {
namespace {

using Pairs = std::initializer_list<std::pair<const char*, int64_t>>;

// Builds a flat object from name and value pairs in their given order. For example, {{"a", 1},
// {"b", -2}} gives {"a":1,"b":-2}, and an empty list gives {}.
std::string Object(Pairs pairs) {
  std::string out = "{";
  for (const auto& [name, value] : pairs) {
    // A comma goes before every pair but the first: once anything follows the opening brace, the
    // text is longer than one character.
    if (out.size() > 1) out += ",";
    out.append("\"").append(name).append("\":").append(std::to_string(value));
  }
  return out + "}";
}

// A JSON string of ASCII text without quotes or backslashes (the texts here).
std::string Quoted(const char* text) {
  return std::string("\"") + text + "\"";
}

}  // namespace

std::string WebConstantsJson() {
  std::string out = "{";
  out += "\"window\":" +
         Object({{"width", chartLayout.windowWidth}, {"height", chartLayout.windowHeight}});
  out += ",\"sampleRate\":" + std::to_string(kSampleRate);
  out += ",\"silence\":" + std::to_string(kSilence);
  out += ",\"pacing\":" + Object({{"stateEveryMs", StatePacing::kStateEveryMs},
                                  {"hiddenStateEveryMs", StatePacing::kHiddenStateEveryMs},
                                  {"askAfterMs", kWebAskAfterMs},
                                  {"hiddenAskAfterMs", kWebHiddenAskAfterMs},
                                  {"stallMs", kWebStallMs},
                                  {"renewAfterMs", kWebRenewAfterMs}});
  out += ",\"capacity\":" + Object({{"words", kWebWordsCapacity},
                                    {"choice", kWebChoiceCapacity},
                                    {"frames", WebAudioNight::kMaxFrames}});
  out += ",\"due\":" + Object({{"generator", kDueGenerator},
                               {"state", kDueState},
                               {"catchingUp", kDueCatchingUp},
                               {"caughtUp", kDueCaughtUp}});
  out += ",\"keys\":" + Object({{"Return", kVkReturn},
                                {"Escape", kVkEscape},
                                {"Space", kVkSpace},
                                {"Left", kVkLeft},
                                {"Up", kVkUp},
                                {"Right", kVkRight},
                                {"Down", kVkDown}});
  out += ",\"choices\":" +
         Object({{"after", kChoiceAfter}, {"noise", kChoiceNoise}, {"wake", kChoiceWake}});
  out += ",\"fade\":" +
         Object({{"defaultMinutes", kDefaultFadeMinutes}, {"maxMinutes", kMaxFadeMinutes}});
  // Quoted does no escaping, so this line must keep to the rule stated above Quoted.
  out += ",\"noLightsLine\":" + Quoted(kNoLightsLine);
  return out + "}";
}

}  // namespace velmora
