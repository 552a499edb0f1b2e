// When the audio thread sends the page its state: at every change and at
// least every kStateEveryMs, or while the page is hidden (nothing is painted:
// a phone's screen off) only every kHiddenStateEveryMs, for its rows, its
// lock screen and its watchdog; and never again before the page said it took
// the last. The plan goes with the first state and then only when it changed.
#pragma once

#include <cstdint>

namespace velmora {

class StatePacing {
 public:
  static constexpr int64_t kStateEveryMs = 500;
  static constexpr int64_t kHiddenStateEveryMs = 2000;

  // Whether a state is due at `nowMs`, the picture having `changed` since the last.
  bool Due(int64_t nowMs, bool changed) const {
    if (awaitingTake_) return false;
    return hidden_ ? nowMs - sentAtMs_ >= kHiddenStateEveryMs
                   : changed || nowMs - sentAtMs_ >= kStateEveryMs;
  }
  // A state went at `nowMs`; whether the plan must go with it, given whether
  // it `changed` since the last one sent.
  bool Sent(int64_t nowMs, bool planChanged) {
    sentAtMs_ = nowMs;
    awaitingTake_ = true;
    const bool withPlan = planChanged || !planSent_;
    planSent_ = true;
    return withPlan;
  }
  void Taken() { awaitingTake_ = false; }
  void SetHidden(bool hidden) { hidden_ = hidden; }

 private:
  bool awaitingTake_ = false;
  bool hidden_ = false;
  bool planSent_ = false;
  int64_t sentAtMs_ = INT64_MIN / 2;
};

}  // namespace velmora
