// What both instances' entry points give the core over the bridge's
// imports: the clock and the boxes. Only the web build's entry points
// include this header (after web_bridge.h's imports).
#pragma once

#include <cstdint>
#include <string>

#include "platform/web/web_bridge.h"
#include "platform/web/web_clock.h"
#include "platform/window_host.h"

namespace velmora {

inline WebTimeSource BridgeTime() {
  return {[] { return velmora_now_ms(); }, [](double ms) { return velmora_local_minutes(ms); }};
}

inline void BridgeBox(const std::string& caption, const std::string& text, BoxIcon icon) {
  velmora_box(caption.data(), static_cast<int32_t>(caption.size()), text.data(),
              static_cast<int32_t>(text.size()), static_cast<int32_t>(icon));
}

}  // namespace velmora
