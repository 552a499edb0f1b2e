// WebAudioNight: velmora on the browser's audio thread, apart from the
// bridge: the window's logic, the ring and the generator wired over the
// worklet's device, host and coroutine thread. The processor hands it each
// quantum of frames; it answers what falls due (the generator to be resumed,
// a state to be sent to the page: StatePacing). A stop of the audio thread is
// caught up with the clock (CatchUp), and every key is kept (KeyJournal) so
// that a new instance can replay the same night.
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
#include "app/web_catch_up.h"
#include "app/web_key_journal.h"
#include "app/web_state_pacing.h"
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
  using KeyAt = velmora::KeyAt;
  using Absence = CatchUp::Absence;

  WebAudioNight(std::vector<std::string> words, WebTimeSource time, WebAudioOutlets outlets,
                AfterNight after = {}, NoiseChoice noise = {}, int32_t wakeMinutes = -1);
  WebAudioNight(const WebAudioNight&) = delete;
  WebAudioNight& operator=(const WebAudioNight&) = delete;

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
  KeyJournal& Journal() { return journal_; }

  // The state for the page and its repaint requests; whether the plan changed
  // since the last one sent (then Plan() holds it). The next state is due only
  // once the page said it took this one.
  bool TakeState();
  void StateTaken() { pacing_.Taken(); }
  // The page is hidden, or shown again (then the next state goes at once).
  void SetPageHidden(bool hidden);
  const StateSnapshot& State() const { return snapshot_; }
  const PlanSnapshot& Plan() const { return plan_; }

  const uint8_t* Samples() const { return samples_; }
  const float* Frames() const { return frames_; }
  bool CatchingUp() const { return catchUp_.Catching(); }
  const Absence& LastAbsence() const { return catchUp_.Last(); }
  const SharedState& Shared() const { return state_; }

 private:
  int32_t RunDue();
  // A call at the device's time: a long silence before it begins a catch-up.
  void NoteCall(double budgetMs);
  int32_t CatchUpSlice();
  bool CreateWindow();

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

  StatePacing pacing_;
  StateSnapshot snapshot_{};
  PlanSnapshot plan_{};
  CatchUp catchUp_;
  double startedMs_ = 0;
  KeyJournal journal_;

  uint8_t samples_[kMaxFrames] = {};
  float frames_[kMaxFrames] = {};
};

}  // namespace velmora
