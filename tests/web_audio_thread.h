// The browser's audio thread without a browser, for the native tests: the
// audio thread's night (WebAudioNight) on a virtual clock, driven in quanta as
// an AudioWorkletProcessor drives it, its generator on a thread of its own
// that runs only while the driver waits for it (in the browser, an Asyncify
// coroutine the processor's script rewinds).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "app/web_audio_night.h"

namespace velmora::testing {

inline constexpr int32_t kQuantum = 128;

class WebAudioThread {
 public:
  WebAudioThread(std::vector<std::string> words, int32_t atSeconds, AfterNight after = {},
                 NoiseChoice noise = {})
      : nowMs(atSeconds * 1000.0),
        night_(std::move(words),
               {[this] { return nowMs; },
                [](double ms) {
                  return static_cast<int32_t>(static_cast<int64_t>(ms) / 60000 % 1440);
                }},
               WebAudioOutlets{{}, [this] { Unwind(); }}, after, noise) {}

  ~WebAudioThread() {
    if (!generator_.joinable()) return;
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
      generatorTurn_ = true;
    }
    turn_.notify_all();
    generator_.join();
  }

  WebAudioNight& Night() { return night_; }

  bool Start() { return night_.Start(); }
  bool Replay(double startedMs, std::vector<WebAudioNight::KeyAt> keys) {
    return night_.Replay(startedMs, std::move(keys));
  }

  // One quantum, as the processor's script runs it; the samples go to `out`.
  // Returns the largest number of calls one quantum took (1 + resumptions).
  int32_t Quantum(std::vector<uint8_t>* out = nullptr, int32_t frames = kQuantum) {
    int32_t due = night_.Process(frames);
    if (out) out->insert(out->end(), night_.Samples(), night_.Samples() + frames);
    Answer(due);
    nowMs += frames * 1000.0 / kSampleRate;
    return due;
  }

  void Answer(int32_t due) {
    while ((due & kDueGenerator) != 0) {
      Resume();
      due = night_.Continue();
    }
    if ((due & kDueState) != 0 && autoTake) {
      night_.TakeState();
      night_.StateTaken();
    }
  }

  // Quanta for `seconds` of the context's time.
  void Play(double seconds, std::vector<uint8_t>* out = nullptr) {
    const double until = nowMs + seconds * 1000.0;
    while (nowMs < until) Quantum(out);
  }

  double nowMs;
  bool autoTake = true;

 private:
  struct Stop {};

  void Resume() {
    std::unique_lock lock(mutex_);
    generatorTurn_ = true;
    if (!generator_.joinable()) {
      generator_ = std::thread([this] {
        try {
          {
            std::unique_lock inner(mutex_);
            turn_.wait(inner, [this] { return generatorTurn_; });
          }
          night_.RunGenerator();
        } catch (const Stop&) {
        }
      });
    }
    turn_.notify_all();
    turn_.wait(lock, [this] { return !generatorTurn_; });
  }

  // The generator's sleep: the driver goes on until it resumes it.
  void Unwind() {
    std::unique_lock lock(mutex_);
    generatorTurn_ = false;
    turn_.notify_all();
    turn_.wait(lock, [this] { return generatorTurn_; });
    if (stopping_) throw Stop{};
  }

  WebAudioNight night_;
  std::mutex mutex_;
  std::condition_variable turn_;
  bool generatorTurn_ = false;
  bool stopping_ = false;
  std::thread generator_;
};

}  // namespace velmora::testing
