#include "app/web_audio_night.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/units.h"

namespace velmora {
namespace {
// While the page asks (no quantum comes, so no sound waits), a slice may run longer.
constexpr double kKeepTimeSliceMs = 20;
constexpr double kFramesPerMs = kSampleRate / 1000.0;
}  // namespace

WebAudioNight::WebAudioNight(std::vector<std::string> words, WebTimeSource time,
                             WebAudioOutlets outlets)
    : outlets_(std::move(outlets)),
      clock_(std::move(time)),
      host_(clock_, outlets_.host),
      app_(state_,
           AppServices{clock_, threads_, device_, port_, host_, canvas_, portAccess_, nullptr,
                       [this](int32_t milliseconds, std::function<void()> end) {
                         pauseEnd_ = std::move(end);
                         pauseDueMs_ = clock_.MonotonicMs() + milliseconds;
                       }},
           std::move(words)) {
  clock_.sleeper = [this](int32_t milliseconds) {
    wakeAtMs_ = clock_.MonotonicMs() + milliseconds;
    asleep_ = true;
    outlets_.unwind();
    asleep_ = false;
  };
}

bool WebAudioNight::Start() {
  return host_.CreateMainWindow(
      "", chartLayout.windowWidth, chartLayout.windowHeight,
      [this](const WindowMessage& message) { return MainWindowProc(app_, message); });
}

void WebAudioNight::NoteCall(double now) {
  if (!catching_ && lastCallMs_ >= 0 && now - lastCallMs_ > kCalledAtLeastEveryMs) {
    catching_ = true;
    awayFromMs_ = lastCallMs_;
    caughtFrames_ = 0;
    silentFrames_ = 0;
    clock_.HoldAt(awayFromMs_);
  }
  lastCallMs_ = now;
  sliceStartMs_ = now;
  sliceBlocks_ = 0;
}

int32_t WebAudioNight::Process(int32_t count) {
  count = std::clamp(count, 0, kMaxFrames);
  framesHandedOver_ += count;
  NoteCall(clock_.DeviceMs());
  sliceBudgetMs_ = kSliceMs;
  if (catching_) {
    silentFrames_ += count;
    std::memset(samples_, kSilence, static_cast<size_t>(count));
    std::fill_n(frames_, count, 0.0f);
    return CatchUpSlice();
  }
  device_.Render(samples_, count, done_);
  for (int32_t i = 0; i < count; ++i) {
    frames_[i] = static_cast<float>(samples_[i] - kSilence) / 128.0f;
  }
  return RunDue();
}

int32_t WebAudioNight::Continue() {
  return catching_ ? CatchUpSlice() : RunDue();
}

int32_t WebAudioNight::KeepTime() {
  if (lastCallMs_ < 0) return 0;
  NoteCall(clock_.DeviceMs());
  sliceBudgetMs_ = kKeepTimeSliceMs;
  return Continue();
}

void WebAudioNight::RunGenerator() {
  generatorRan_ = true;
  threads_.RunFromStart();
}

int32_t WebAudioNight::RunDue() {
  const int64_t now = clock_.MonotonicMs();
  if (pauseEnd_ && now >= pauseDueMs_) std::exchange(pauseEnd_, {})();
  if (!pauseEnd_) {
    for (WaveHeader* header : std::exchange(done_, {})) {
      if (!host_.quit) app_.OnWaveBlockDone(header);
    }
    host_.RunTimers();
  }
  int32_t due = 0;
  if (threads_.Started() && (!generatorRan_ || (asleep_ && now >= wakeAtMs_))) {
    due |= kDueGenerator;
  }
  if (!awaitingTake_ && (host_.changed || now - stateSentAtMs_ >= kStateEveryMs)) {
    due |= kDueState;
  }
  return due;
}

// Hands the time away to the device a block at a time, on a clock held at
// the time of each, running the window's logic and the generator as the
// frames would have: until caught up with the device's clock, or until the
// slice has run its time (the next quantum goes on from there).
int32_t WebAudioNight::CatchUpSlice() {
  for (;;) {
    const int32_t due = RunDue();
    if ((due & kDueGenerator) != 0) return due | kDueCatchingUp;
    const double now = clock_.DeviceMs();
    const auto wanted = static_cast<int64_t>(std::floor((now - awayFromMs_) * kFramesPerMs));
    if (caughtFrames_ >= wanted) {
      catching_ = false;
      clock_.Release();
      lastAbsence_ = {now - awayFromMs_, static_cast<double>(caughtFrames_ - silentFrames_)};
      return RunDue() | kDueCaughtUp;
    }
    if (sliceBlocks_ >= kSliceBlocks || now - sliceStartMs_ >= sliceBudgetMs_) {
      return due | kDueCatchingUp;
    }
    const auto count = static_cast<int32_t>(std::min<int64_t>(kBlockBytes, wanted - caughtFrames_));
    caughtFrames_ += count;
    ++sliceBlocks_;
    clock_.HoldAt(awayFromMs_ + static_cast<double>(caughtFrames_) / kFramesPerMs);
    device_.Skip(count, done_);
  }
}

void WebAudioNight::Key(uint32_t key) {
  host_.Deliver(WindowMessage{WindowEvent::kKeyDown, key});
  host_.changed = true;
}

bool WebAudioNight::TakeState() {
  TakeSnapshot(state_, snapshot_);
  host_.changed = false;
  stateSentAtMs_ = clock_.MonotonicMs();
  awaitingTake_ = true;
  const bool planChanged = TakePlan(state_, plan_) || !planSent_;
  planSent_ = true;
  return planChanged;
}

}  // namespace velmora
