// Where a catch-up of the browser's audio thread stands. A stop of the audio
// thread (a suspended context, a frozen page) is caught up with the clock in
// slices over the next calls, in silence, so that no call runs for long: the
// time away is skipped, not postponed, and the sound comes back at the
// clock's place. This keeps the count; WebAudioNight runs the night through it.
#pragma once

#include <cmath>
#include <cstdint>

#include "app/units.h"

namespace velmora {

class CatchUp {
 public:
  // A context that plays calls the processor every few milliseconds; a
  // longer silence means the browser stopped the audio thread.
  static constexpr int64_t kCalledAtLeastEveryMs = 500;
  // A slice ends once it has run this long, or caught up this many seconds
  // of the night, whichever comes first.
  static constexpr double kSliceMs = 2;
  static constexpr int32_t kSliceSeconds = 40;
  static constexpr int64_t kSliceFrames = int64_t{kSliceSeconds} * kSampleRate;
  static constexpr double kFramesPerMs = kSampleRate / 1000.0;

  // The last absence caught up: how long it was, and the frames the night
  // skipped beyond those handed over meanwhile (the silence while catching up).
  struct Absence {
    double ms = 0;
    double skippedFrames = 0;
  };

  // A call at the device's time `nowMs`, which may run a slice of `budgetMs`;
  // a long silence before it begins a catch-up (then true).
  bool NoteCall(double nowMs, double budgetMs) {
    const bool begins =
        !catching_ && lastCallMs_ >= 0 && nowMs - lastCallMs_ > kCalledAtLeastEveryMs;
    if (begins) Begin(lastCallMs_);
    lastCallMs_ = nowMs;
    sliceStartMs_ = nowMs;
    sliceBudgetMs_ = budgetMs;
    sliceFrames_ = 0;
    return begins;
  }
  // The first call's silence is counted from `ms` (a start-up, a replay's now).
  void CalledAt(double ms) { lastCallMs_ = ms; }
  bool Called() const { return lastCallMs_ >= 0; }
  // A catch-up from the device's time `fromMs` (a replay's from its start-up).
  void Begin(double fromMs) {
    catching_ = true;
    fromMs_ = fromMs;
    caughtFrames_ = 0;
    silentFrames_ = 0;
  }

  bool Catching() const { return catching_; }
  // Frames handed over, in silence, while catching up.
  void Silent(int32_t count) { silentFrames_ += count; }
  // The device's time the night has been caught up to.
  double Place() const { return fromMs_ + static_cast<double>(caughtFrames_) / kFramesPerMs; }
  int64_t Caught() const { return caughtFrames_; }
  // The frames from the absence's start to the device's time `ms`, rounded up.
  int64_t FramesUntil(double ms) const {
    return static_cast<int64_t>(std::ceil((ms - fromMs_) * kFramesPerMs));
  }
  // The frames the night owes by the device's time `nowMs`.
  int64_t Owed(double nowMs) const {
    return static_cast<int64_t>(std::floor((nowMs - fromMs_) * kFramesPerMs));
  }
  // Whether this call's slice has had its share (by the clock or the night).
  bool SliceSpent(double nowMs) const {
    return sliceFrames_ >= kSliceFrames || nowMs - sliceStartMs_ >= sliceBudgetMs_;
  }
  // What this slice may still catch up.
  int64_t SliceLeft() const { return kSliceFrames - sliceFrames_; }
  void Advance(int64_t frames) {
    caughtFrames_ += frames;
    sliceFrames_ += frames;
  }
  // Caught up at the device's time `nowMs`.
  void Finish(double nowMs) {
    catching_ = false;
    last_ = {nowMs - fromMs_, static_cast<double>(caughtFrames_ - silentFrames_)};
  }
  const Absence& Last() const { return last_; }

 private:
  double lastCallMs_ = -1;  // the device's time of the last call, or of the page's asking
  bool catching_ = false;
  double fromMs_ = 0;  // the absence being caught up began here
  int64_t caughtFrames_ = 0;
  int64_t silentFrames_ = 0;
  double sliceStartMs_ = 0;
  double sliceBudgetMs_ = kSliceMs;
  int64_t sliceFrames_ = 0;
  Absence last_;
};
// The page reads an absence as two doubles.
static_assert(sizeof(CatchUp::Absence) == 2 * sizeof(double));

}  // namespace velmora
