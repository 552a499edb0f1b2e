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
                             WebAudioOutlets outlets, AfterNight after)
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
  ApplyAfterNight(state_, after);
  clock_.sleeper = [this](int32_t milliseconds) {
    wakeAtMs_ = clock_.MonotonicMs() + milliseconds;
    asleep_ = true;
    outlets_.unwind();
    asleep_ = false;
  };
}

bool WebAudioNight::Start() {
  startedMs_ = clock_.DeviceMs();
  // A first quantum (or asking) long after start-up catches the time up.
  lastCallMs_ = startedMs_;
  return host_.CreateMainWindow(
      "", chartLayout.windowWidth, chartLayout.windowHeight,
      [this](const WindowMessage& message) { return MainWindowProc(app_, message); });
}

bool WebAudioNight::Replay(double startedMs, std::vector<KeyAt> keys) {
  replayKeys_ = std::move(keys);
  replayed_ = 0;
  catching_ = true;
  awayFromMs_ = startedMs;
  caughtFrames_ = 0;
  silentFrames_ = 0;
  clock_.HoldAt(startedMs);
  const bool running = host_.CreateMainWindow(
      "", chartLayout.windowWidth, chartLayout.windowHeight,
      [this](const WindowMessage& message) { return MainWindowProc(app_, message); });
  startedMs_ = startedMs;
  lastCallMs_ = clock_.DeviceMs();
  return running;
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
  sliceFrames_ = 0;
}

int32_t WebAudioNight::Process(int32_t count) {
  count = std::clamp(count, 0, kMaxFrames);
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
  const bool wanted = pageHidden_ ? now - stateSentAtMs_ >= kHiddenStateEveryMs
                                  : host_.changed || now - stateSentAtMs_ >= kStateEveryMs;
  if (!awaitingTake_ && wanted) due |= kDueState;
  return due;
}

// Hands the time away to the device on a clock held at the time of each
// frame handed over, running the window's logic and the generator as the
// quanta would have: a block at a time, but stopping at each of the
// generator's wakes and at each key of a replay, so that each takes place
// where it did. Until caught up with the device's clock, or until the slice
// has run its time (the next quantum goes on from there).
int32_t WebAudioNight::CatchUpSlice() {
  for (;;) {
    int32_t due = RunDue();
    // A replay's keys, each once the clock is held at its time.
    while (replayed_ < replayKeys_.size() &&
           FramesUntil(replayKeys_[replayed_].ms) <= caughtFrames_) {
      const KeyAt& k = replayKeys_[replayed_++];
      state_.repaintFlags[kRepaintChart] = k.chartShown != 0 ? 0 : 1;
      Key(static_cast<uint32_t>(k.key));
      due = RunDue();
    }
    if ((due & kDueGenerator) != 0) return due | kDueCatchingUp;
    const double now = clock_.DeviceMs();
    const auto wanted = static_cast<int64_t>(std::floor((now - awayFromMs_) * kFramesPerMs));
    if (caughtFrames_ >= wanted && replayed_ >= replayKeys_.size()) {
      catching_ = false;
      clock_.Release();
      lastAbsence_ = {now - awayFromMs_, static_cast<double>(caughtFrames_ - silentFrames_)};
      return RunDue() | kDueCaughtUp;
    }
    if (sliceFrames_ >= int64_t{kSliceSeconds} * kSampleRate ||
        now - sliceStartMs_ >= sliceBudgetMs_) {
      return due | kDueCatchingUp;
    }
    int64_t count = std::min<int64_t>({kBlockBytes, std::max<int64_t>(1, wanted - caughtFrames_),
                                       int64_t{kSliceSeconds} * kSampleRate - sliceFrames_});
    if (asleep_)
      count = std::min(count, FramesUntil(static_cast<double>(wakeAtMs_)) - caughtFrames_);
    if (replayed_ < replayKeys_.size()) {
      count = std::min(count, FramesUntil(replayKeys_[replayed_].ms) - caughtFrames_);
    }
    count = std::max<int64_t>(count, 1);
    caughtFrames_ += count;
    sliceFrames_ += count;
    clock_.HoldAt(awayFromMs_ + static_cast<double>(caughtFrames_) / kFramesPerMs);
    device_.Skip(static_cast<int32_t>(count), done_);
  }
}

// The frames from the absence's start to the device's time `ms`, rounded up.
int64_t WebAudioNight::FramesUntil(double ms) const {
  return static_cast<int64_t>(std::ceil((ms - awayFromMs_) * kFramesPerMs));
}

void WebAudioNight::SetPageHidden(bool hidden) {
  pageHidden_ = hidden;
  if (!hidden) host_.changed = true;
}

void WebAudioNight::Key(uint32_t key) {
  const double at = catching_ ? awayFromMs_ + static_cast<double>(caughtFrames_) / kFramesPerMs
                              : clock_.DeviceMs();
  journal_.push_back(
      {at, static_cast<double>(key), state_.repaintFlags[kRepaintChart] == 0 ? 1.0 : 0.0});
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
