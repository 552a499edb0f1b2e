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
}  // namespace

WebAudioNight::WebAudioNight(std::vector<std::string> words, WebTimeSource time,
                             WebAudioOutlets outlets, AfterNight after, NoiseChoice noise,
                             int32_t wakeMinutes)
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
  ApplyNoise(state_, noise);
  state_.wakeMinutes = wakeMinutes;
  clock_.sleeper = [this](int32_t milliseconds) {
    wakeAtMs_ = clock_.MonotonicMs() + milliseconds;
    asleep_ = true;
    outlets_.unwind();
    asleep_ = false;
  };
}

bool WebAudioNight::CreateWindow() {
  return host_.CreateMainWindow(
      "", chartLayout.windowWidth, chartLayout.windowHeight,
      [this](const WindowMessage& message) { return MainWindowProc(app_, message); });
}

bool WebAudioNight::Start() {
  startedMs_ = clock_.DeviceMs();
  // A first quantum (or asking) long after start-up catches the time up.
  catchUp_.CalledAt(startedMs_);
  return CreateWindow();
}

bool WebAudioNight::Replay(double startedMs, std::vector<KeyAt> keys) {
  journal_.Replay(std::move(keys));
  catchUp_.Begin(startedMs);
  clock_.HoldAt(startedMs);
  const bool running = CreateWindow();
  startedMs_ = startedMs;
  catchUp_.CalledAt(clock_.DeviceMs());
  return running;
}

void WebAudioNight::NoteCall(double budgetMs) {
  if (catchUp_.NoteCall(clock_.DeviceMs(), budgetMs)) clock_.HoldAt(catchUp_.Place());
}

int32_t WebAudioNight::Process(int32_t count) {
  count = std::clamp(count, 0, kMaxFrames);
  NoteCall(CatchUp::kSliceMs);
  if (catchUp_.Catching()) {
    catchUp_.Silent(count);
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
  return catchUp_.Catching() ? CatchUpSlice() : RunDue();
}

int32_t WebAudioNight::KeepTime() {
  if (!catchUp_.Called()) return 0;
  NoteCall(kKeepTimeSliceMs);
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
      if (!host_.QuitAsked()) app_.OnWaveBlockDone(header);
    }
    host_.RunTimers();
  }
  int32_t due = 0;
  if (threads_.Started() && (!generatorRan_ || (asleep_ && now >= wakeAtMs_))) {
    due |= kDueGenerator;
  }
  if (pacing_.Due(now, host_.Changed())) due |= kDueState;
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
    for (const KeyAt* k; (k = journal_.NextToReplay()) != nullptr &&
                         catchUp_.FramesUntil(k->ms) <= catchUp_.Caught();) {
      const KeyAt key = *k;
      journal_.Replayed();
      state_.repaintFlags[kRepaintChart] = key.chartShown != 0 ? 0 : 1;
      Key(static_cast<uint32_t>(key.key));
      due = RunDue();
    }
    if ((due & kDueGenerator) != 0) return due | kDueCatchingUp;
    const double now = clock_.DeviceMs();
    const int64_t owed = catchUp_.Owed(now);
    const KeyAt* next = journal_.NextToReplay();
    if (catchUp_.Caught() >= owed && next == nullptr) {
      catchUp_.Finish(now);
      clock_.Release();
      return RunDue() | kDueCaughtUp;
    }
    if (catchUp_.SliceSpent(now)) return due | kDueCatchingUp;
    int64_t count = std::min<int64_t>(
        {kBlockBytes, std::max<int64_t>(1, owed - catchUp_.Caught()), catchUp_.SliceLeft()});
    if (asleep_) {
      count =
          std::min(count, catchUp_.FramesUntil(static_cast<double>(wakeAtMs_)) - catchUp_.Caught());
    }
    if (next != nullptr)
      count = std::min(count, catchUp_.FramesUntil(next->ms) - catchUp_.Caught());
    count = std::max<int64_t>(count, 1);
    catchUp_.Advance(count);
    clock_.HoldAt(catchUp_.Place());
    device_.Skip(static_cast<int32_t>(count), done_);
  }
}

void WebAudioNight::SetPageHidden(bool hidden) {
  pacing_.SetHidden(hidden);
  if (!hidden) host_.Invalidate();
}

void WebAudioNight::Key(uint32_t key) {
  const double at = catchUp_.Catching() ? catchUp_.Place() : clock_.DeviceMs();
  journal_.Taken(
      {at, static_cast<double>(key), state_.repaintFlags[kRepaintChart] == 0 ? 1.0 : 0.0});
  host_.Deliver(WindowMessage{WindowEvent::kKeyDown, key});
  host_.Invalidate();
}

bool WebAudioNight::TakeState() {
  TakeSnapshot(state_, snapshot_);
  host_.Shown();
  return pacing_.Sent(clock_.MonotonicMs(), TakePlan(state_, plan_));
}

}  // namespace velmora
