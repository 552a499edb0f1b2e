// WebAudioNight: velmora on the browser's audio thread, apart from the
// bridge: the window's logic, the ring and the generator over the worklet's
// device, host and coroutine thread. The processor hands it each quantum of
// frames; it answers what falls due (the generator to be resumed, a state to
// be sent to the page). A stop of the audio thread (a suspended context, a
// frozen page) is caught up with the clock in slices over the next quanta,
// in silence, so that no call runs for long: the time away is skipped, not
// postponed, and the sound comes back at the clock's place.
//
// Audio thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/options.h"
#include "app/state_snapshot.h"
#include "platform/web/coroutine_threads.h"
#include "platform/web/web_clock.h"
#include "platform/web/web_due.h"
#include "platform/web/worklet_no_output.h"
#include "platform/web/worklet_wave_device.h"
#include "platform/web/worklet_window_host.h"

namespace velmora {

struct WebAudioOutlets {
  WorkletHostOutlets host;       // boxes and the quit request, for the page
  std::function<void()> unwind;  // the generator's sleep hands control back
};

class WebAudioNight {
 public:
  // The longest quantum the processor may ask for.
  static constexpr int32_t kMaxFrames = 4096;
  // A context that plays calls the processor every few milliseconds; a
  // longer silence means the browser stopped the audio thread.
  static constexpr int64_t kCalledAtLeastEveryMs = 500;
  // A catch-up slice ends once it has run this long, or caught up this many
  // seconds of the night, whichever comes first.
  static constexpr int64_t kSliceMs = 2;
  static constexpr int32_t kSliceSeconds = 40;
  // The page is sent the state at every change, and at least this often;
  // while it is hidden (nothing is painted: a phone's screen off), only this
  // often, for its rows, its lock screen and its watchdog.
  static constexpr int64_t kStateEveryMs = 500;
  static constexpr int64_t kHiddenStateEveryMs = 2000;

  WebAudioNight(std::vector<std::string> words, WebTimeSource time, WebAudioOutlets outlets,
                AfterNight after = {});
  WebAudioNight(const WebAudioNight&) = delete;
  WebAudioNight& operator=(const WebAudioNight&) = delete;

  // A key as the window's logic took it: the device's time, the code, and
  // whether the chart of the last plan was painted (a plan edit waits for it).
  struct KeyAt {
    double ms;
    double key;
    double chartShown;
  };

  // Start-up, as window creation on the desktop; returns whether the night runs.
  bool Start();
  // The same night again, in a new instance (the old one's context is gone):
  // started at `startedMs` as the first was, the `keys` taken at their times,
  // and brought to the present by a catch-up. Instead of Start.
  bool Replay(double startedMs, std::vector<KeyAt> keys);
  // One quantum of `count` frames: fills Samples() and Frames() (silence
  // while catching up) and runs what falls due.
  int32_t Process(int32_t count);
  // After the generator was resumed: what falls due now.
  int32_t Continue();
  // The generator's coroutine: runs it to its first sleep, from the script's
  // resumption (in the browser, Asyncify rewinds there afterwards).
  void RunGenerator();
  // The page asks while no quantum comes (a suspended context): the night
  // goes on by the clock. Returns as Process does.
  int32_t KeepTime();

  // A key of the page, as the window's key message.
  void Key(uint32_t key);
  // The device's time of the start-up, and every key taken since, for a
  // replay; NewKeys are those not yet handed over (HandedOverKeys marks them).
  double StartedMs() const { return startedMs_; }
  const KeyAt* NewKeys() const { return journal_.data() + keysHandedOver_; }
  int32_t NewKeyCount() const { return static_cast<int32_t>(journal_.size() - keysHandedOver_); }
  void HandedOverKeys() { keysHandedOver_ = journal_.size(); }

  // The state for the page and its repaint requests; whether the plan changed
  // since the last one sent (then Plan() holds it). The next state is due only
  // once the page said it took this one.
  bool TakeState();
  void StateTaken() { awaitingTake_ = false; }
  // The page is hidden, or shown again (then the next state goes at once).
  void SetPageHidden(bool hidden);
  const StateSnapshot& State() const { return snapshot_; }
  const PlanSnapshot& Plan() const { return plan_; }

  const uint8_t* Samples() const { return samples_; }
  const float* Frames() const { return frames_; }
  bool CatchingUp() const { return catching_; }
  // The last absence caught up: how long it was, and the frames the night
  // skipped beyond those handed over meanwhile (the silence while catching up).
  struct Absence {
    double ms = 0;
    double skippedFrames = 0;
  };
  const Absence& LastAbsence() const { return lastAbsence_; }
  const SharedState& Shared() const { return state_; }

 private:
  int32_t RunDue();
  // Notes a call at the device's time `now`; a long silence before it
  // begins a catch-up.
  void NoteCall(double now);
  int32_t CatchUpSlice();
  int64_t FramesUntil(double ms) const;

  WebAudioOutlets outlets_;
  SharedState state_;
  WebClock clock_;
  CoroutineThreads threads_;
  WorkletWaveDevice device_;
  NoPort port_;
  WorkletHost host_;
  NoCanvas canvas_;
  NoPortAccess portAccess_;
  App app_;

  std::function<void()> pauseEnd_;  // set while the creation pause lasts
  int64_t pauseDueMs_ = 0;
  std::vector<WaveHeader*> done_;  // finished blocks not yet heard of by the window's logic
  bool generatorRan_ = false;
  bool asleep_ = false;
  int64_t wakeAtMs_ = 0;

  bool awaitingTake_ = false;
  bool pageHidden_ = false;
  int64_t stateSentAtMs_ = INT64_MIN / 2;
  StateSnapshot snapshot_{};
  PlanSnapshot plan_{};
  bool planSent_ = false;

  double lastCallMs_ = -1;  // the device's time of the last quantum, or of the page's asking
  bool catching_ = false;
  double awayFromMs_ = 0;  // the absence being caught up began here
  int64_t caughtFrames_ = 0;
  double sliceStartMs_ = 0;
  double sliceBudgetMs_ = kSliceMs;
  int64_t sliceFrames_ = 0;
  int64_t silentFrames_ = 0;  // handed over while catching up
  Absence lastAbsence_;

  double startedMs_ = 0;
  std::vector<KeyAt> journal_;
  size_t keysHandedOver_ = 0;
  std::vector<KeyAt> replayKeys_;  // keys still to be taken by a replay's catch-up
  size_t replayed_ = 0;

  uint8_t samples_[kMaxFrames] = {};
  float frames_[kMaxFrames] = {};
};

}  // namespace velmora
