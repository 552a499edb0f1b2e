// The numbers and texts the web page's scripts share with the C++, defined
// here once: each instance exports them as one JSON text (the page's
// velmora_page_constants, the audio thread's velmora_audio_constants), and
// the scripts read them from there and nowhere else.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// Room for the option words, and for each choice of the page's (what
// follows the night, the noise, the wake time), terminator included, in both
// instances.
inline constexpr int32_t kWebWordsCapacity = 2048;
inline constexpr int32_t kWebChoiceCapacity = 64;

// The page's choices, as velmora_page_choice_problem names them.
enum WebChoice : int32_t { kChoiceAfter = 0, kChoiceNoise = 1, kChoiceWake = 2 };

// The page's side of the state's pacing: while no state comes for this long
// (the audio thread is not called: a suspended context), the page asks the
// audio thread to keep the night's time; a context that hands no frame over,
// or sends no state, for kWebStallMs past its due is stalled, and one not
// back kWebRenewAfterMs after it was asked to resume is replaced.
inline constexpr int32_t kWebAskAfterMs = 1000;
inline constexpr int32_t kWebHiddenAskAfterMs = 2200;
inline constexpr int32_t kWebStallMs = 3000;
inline constexpr int32_t kWebRenewAfterMs = 1500;

// The JSON text of every shared number and text.
std::string WebConstantsJson();

}  // namespace velmora
