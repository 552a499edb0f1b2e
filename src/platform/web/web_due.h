// What the audio thread's instance answers after a quantum, a resumption of
// the generator or the page's asking: bits of what the processor's script is
// to do next (the scripts read them from the
// constants, app/web_constants.h).
#pragma once

#include <cstdint>

namespace velmora {

enum WebDue : int32_t {
  kDueGenerator = 1,   // resume the generator, then ask again (velmora_audio_continue)
  kDueState = 2,       // send the page the state (velmora_audio_take_state)
  kDueCatchingUp = 4,  // an absence is being caught up: silence meanwhile
  kDueCaughtUp = 8,    // an absence was caught up just now: the sound is back
};

}  // namespace velmora
