// After the night: healing as designed, or a fade to silence. The render with
// a fade keeps the night to the byte and falls evenly to silence; the live
// program (the window's logic on the sim platform, and the browser's audio
// thread driven in quanta) plays what the render writes through the fade and
// the silence after it; the lights fall dark; bad values are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "app/main_window.h"
#include "app/options.h"
#include "app/wake.h"
#include "platform/sim/deferred_threads.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_wave_device.h"
#include "platform/web/page_host.h"
#include "platform/web/worklet_no_output.h"
#include "tools/render/light_render.h"
#include "tools/render/night_render.h"
#include "web_audio_thread.h"

namespace velmora {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kAt = 1127952000;
// A short night: two cycles, no time+.
const std::vector<std::string> kWords{"m1", "-5", "+0"};

Bytes RenderAfter(const AfterNight& after, const std::vector<std::string>& words = kWords) {
  struct Collect final : render::SampleSink {
    Bytes all;
    bool Write(const uint8_t* s, size_t n) override {
      all.insert(all.end(), s, s + n);
      return true;
    }
  } sink;
  render::RenderRequest r;
  r.words = words;
  r.atSeconds = kAt;
  r.after = after;
  EXPECT_TRUE(render::RenderNight(r, sink).ok);
  return sink.all;
}

const Bytes& Night() {
  static const Bytes night = RenderAfter({});
  return night;
}

int MaxDistance(const Bytes& b, size_t from, size_t to) {
  int most = 0;
  for (size_t i = from; i < to && i < b.size(); ++i) most = std::max(most, std::abs(b[i] - 128));
  return most;
}

TEST(AfterNight, TheRenderKeepsTheNightAndFallsEvenlyToSilence) {
  EXPECT_EQ(RenderAfter({false, 10}), Night()) << "--after healing is not today's render";
  const Bytes faded = RenderAfter({true, 2});
  const size_t night = Night().size();
  // The fade runs from the healing's start, within seconds of the finish.
  ASSERT_NEAR(static_cast<double>(faded.size() - night) / kSampleRate, 120, 4);
  EXPECT_TRUE(std::equal(Night().begin(), Night().end(), faded.begin())) << "the night changed";
  // The loudest sample of each 10 s (counted back from the end) never rises,
  // the healing is heard at the start, and the fade ends in silence.
  std::vector<int> loudest;
  for (size_t end = faded.size(); end >= night + 10 * kSampleRate; end -= 10 * kSampleRate) {
    loudest.insert(loudest.begin(), MaxDistance(faded, end - 10 * kSampleRate, end));
  }
  ASSERT_GE(loudest.size(), 11u);
  EXPECT_TRUE(std::is_sorted(loudest.rbegin(), loudest.rend()))
      << ::testing::PrintToString(loudest);
  EXPECT_GT(loudest[0], 40) << "no healing at the fade's start";
  EXPECT_EQ(MaxDistance(faded, faded.size() - kSampleRate / 2, faded.size()), 0)
      << "not silent at the fade's end";
  // Evenly: from one 10 s to the next the loudest falls by about a twelfth of
  // the full level (two minutes; the pulses' own half-sine aside), never by a
  // step.
  for (size_t i = 1; i < loudest.size(); ++i) {
    EXPECT_LE(loudest[i - 1] - loudest[i], 2 * 127 / 12)
        << "a step in the fade at " << i * 10 << " s: " << ::testing::PrintToString(loudest);
  }
}

TEST(AfterNight, BadValuesAreRefusedNamingThem) {
  struct Case {
    const char* text;
    bool ok;
    AfterNight want;
  };
  const Case cases[] = {
      {"healing", true, {false, 10}},
      {"fade", true, {true, 10}},
      {"fade:1", true, {true, 1}},
      {"fade:120", true, {true, 120}},
      {"fade:0", false, {}},
      {"fade:121", false, {}},
      {"fade:x", false, {}},
      {"fades", false, {}},
      {"fade:", false, {}},
      {"fade:-3", false, {}},
      {"fade:99999999999", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AfterNight got;
    std::string why;
    ASSERT_EQ(ParseAfterNight(c.text, got, why), c.ok) << why;
    // As VELMORA_AFTER: taken, or said on stderr with the healing kept.
    SharedState state;
    ::testing::internal::CaptureStderr();
    ApplyAfterNightSetting(state, c.text);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (c.ok) {
      EXPECT_EQ(got.fade, c.want.fade);
      EXPECT_EQ(got.minutes, c.want.minutes);
      EXPECT_EQ(state.fadeAfterNight, c.want.fade ? 1 : 0);
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(why.find(std::string("'") + c.text + "'"), std::string::npos) << why;
      EXPECT_EQ(state.fadeAfterNight, 0);
      EXPECT_NE(said.find(std::string("VELMORA_AFTER: '") + c.text + "'"), std::string::npos)
          << said;
    }
  }
}

// The noise's and the wake time's settings, as VELMORA_NOISE and
// VELMORA_WAKE give them: taken within their bounds, anything else refused
// on stderr naming it, the night then as without.
TEST(NoiseAndWake, SettingsAreTakenOrRefusedNamingThem) {
  struct Case {
    const char* text;
    bool noise;     // a VELMORA_NOISE value, else a VELMORA_WAKE value
    int32_t kind;   // taken: the noise's kind, or -1: refused
    int32_t level;  // and its level, or the wake time's minutes
  };
  for (const Case& c :
       {Case{"brown", true, 1, kDefaultNoiseLevel}, Case{"pink:1", true, 2, 1},
        Case{"white:50", true, 3, 50}, Case{"white:51", true, -1, 0}, Case{"brown:0", true, -1, 0},
        Case{"brown:", true, -1, 0}, Case{"Brown", true, -1, 0}, Case{"grey:3", true, -1, 0},
        Case{"06:30", false, 0, 390}, Case{"00:00", false, 0, 0}, Case{"23:59", false, 0, 1439},
        Case{"24:00", false, -1, 0}, Case{"06:60", false, -1, 0}, Case{"6:30", false, -1, 0},
        Case{"06:30pm", false, -1, 0}}) {
    SharedState state;
    ::testing::internal::CaptureStderr();
    (c.noise ? ApplyNoiseSetting : ApplyWakeSetting)(state, c.text);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (c.kind < 0) {
      EXPECT_NE(said.find(std::string("'") + c.text + "'"), std::string::npos) << said;
      EXPECT_EQ(c.noise ? int32_t{state.noiseKind} : state.wakeMinutes.Load(), c.noise ? 0 : -1)
          << c.text;
    } else if (c.noise) {
      EXPECT_EQ(said, "") << c.text;
      EXPECT_EQ(state.noiseKind, c.kind) << c.text;
      EXPECT_EQ(state.noiseLevel, c.level) << c.text;
    } else {
      EXPECT_EQ(said, "") << c.text;
      EXPECT_EQ(state.wakeMinutes, c.level) << c.text;
    }
  }
}

// The window's logic on the sim platform: the ring's blocks played by the
// simulated device on a virtual clock, its notices held while creation lasts
// as window messages are, the generator run on the calling thread.
class SimProgram final : public WaveDevice, public WaveNoticeTarget {
 public:
  SimProgram(const std::vector<std::string>& words, const AfterNight& after)
      : clock_(kAt),
        device_(clock_),
        app_(state_,
             AppServices{clock_, threads_, *this, port_, host_, canvas_, portAccess_, nullptr,
                         [this](int32_t ms, std::function<void()> end) {
                           clock_.At(clock_.NowMs() + ms, [this, end = std::move(end)] {
                             end();
                             for (WaveHeader* h : std::exchange(held_, {})) app_.OnWaveBlockDone(h);
                             creating_ = false;
                           });
                         }},
             words) {
    ApplyAfterNight(state_, after);
    device_.SetTap([this](const WaveHeader& h) {
      CopyBlockSamples(h.data, 0, h.bufferLength, block_.data());
      played.insert(played.end(), block_.begin(), block_.begin() + h.bufferLength);
      if (played.size() >= limit) app_.generator.RequestStop();
    });
  }

  // Plays until `samples` are played.
  void Run(size_t samples) {
    limit = samples;
    ASSERT_EQ(MainWindowProc(app_, WindowMessage{WindowEvent::kCreate}), 0);
    threads_.RunStarted();
  }

  Bytes played;
  size_t limit = 0;

  bool Open(const WaveFormat& f, WaveNoticeTarget&, std::string& why) override {
    return device_.Open(f, *this, why);
  }
  void Prepare(WaveHeader& h) override { device_.Prepare(h); }
  void Write(WaveHeader& h) override { device_.Write(h); }
  void Unprepare(WaveHeader& h) override { device_.Unprepare(h); }
  void Close() override { device_.Close(); }
  void OnWaveBlockDone(WaveHeader* h) override {
    if (creating_) {
      held_.push_back(h);
    } else {
      app_.OnWaveBlockDone(h);
    }
  }
  void OnWaveClosed() override { app_.OnWaveClosed(); }
  void OnWaveLost(const std::string& why) override { app_.OnWaveLost(why); }
  void OnWaveBack() override { app_.OnWaveBack(); }

 private:
  SharedState state_;
  SimClock clock_;
  SimWaveDevice device_;
  DeferredThreads threads_;
  NoPort port_;
  PageHost host_{nullptr};  // a host of no window: the messages go straight in
  NoCanvas canvas_;
  NoPortAccess portAccess_;
  App app_;
  bool creating_ = true;
  std::vector<WaveHeader*> held_;
  std::array<uint8_t, kBlockBytes> block_{};
};

// `live` holds the render's night from `at` on, through the fade and a
// minute of silence; the night's last seconds aside, which the live ring
// silences at the finish (the render writes the night as the generator made it).
void ExpectTheRendersFade(const Bytes& live, const Bytes& render, int32_t fadeMinutes) {
  const Bytes& night = Night();
  const auto heard = static_cast<size_t>(
      std::find_if(night.begin(), night.end(), [](uint8_t b) { return b != 128; }) - night.begin());
  const auto start =
      std::search(live.begin(), live.end(), night.begin() + heard, night.begin() + heard + 40000);
  ASSERT_NE(start, live.end()) << "the night is nowhere in what was played";
  const size_t at = static_cast<size_t>(start - live.begin()) - heard;
  const size_t finish = night.size();
  ASSERT_GE(live.size(), at + render.size() + 60 * static_cast<size_t>(kSampleRate));
  const size_t lead = 4 * kSampleRate;
  const auto parts = [&](size_t from, size_t to) {
    const auto where = std::mismatch(render.begin() + static_cast<int64_t>(from),
                                     render.begin() + static_cast<int64_t>(to),
                                     live.begin() + static_cast<int64_t>(at + from));
    const auto k = static_cast<size_t>(where.first - render.begin());
    if (k == to) return std::string();
    std::string near;
    for (size_t i = k - 4; i < k + 12; ++i) {
      near += std::to_string(render[i]) + "/" + std::to_string(live[at + i]) + " ";
    }
    return "they part " + std::to_string(k) + " of " + std::to_string(finish) +
           " (the finish), at " + std::to_string(at) + ": " + near;
  };
  EXPECT_EQ(parts(0, finish - lead), "") << "the night parts from the render";
  EXPECT_EQ(parts(finish, render.size()), "") << "the fade parts from the render";
  EXPECT_NEAR(static_cast<double>(render.size() - finish) / kSampleRate, fadeMinutes * 60, 4);
  const size_t after = at + render.size();
  EXPECT_EQ(MaxDistance(live, after, after + 60 * kSampleRate), 0) << "sound after the fade";
}

TEST(AfterNight, TheLiveProgramPlaysTheRendersFade) {
  const AfterNight fade{true, 3};
  const Bytes render = RenderAfter(fade);
  std::vector<std::string> started = kWords;
  started.emplace_back(".");
  const size_t enough = render.size() + 80 * static_cast<size_t>(kSampleRate);
  {
    SCOPED_TRACE("the window's logic on the sim platform");
    SimProgram live(started, fade);
    live.Run(enough);
    ExpectTheRendersFade(live.played, render, 3);
  }
  {
    SCOPED_TRACE("the browser's audio thread in quanta");
    testing::WebAudioThread audio(started, kAt, fade);
    ASSERT_TRUE(audio.Start());
    Bytes played;
    played.reserve(enough);
    while (played.size() < enough) audio.Quantum(&played, 4096);
    ExpectTheRendersFade(played, render, 3);
  }
}

TEST(AfterNight, OnAndOffLightsFallDarkThroughTheFade) {
  render::RenderRequest r;
  r.words = {"m1", "-5", "+0", "!-1"};
  r.atSeconds = kAt;
  r.after = {true, 2};
  std::vector<render::LightRow> rows;
  const auto result = render::RenderLights(r, [&rows](const render::LightRow& row) {
    rows.push_back(row);
    return true;
  });
  ASSERT_TRUE(result.ok);
  r.after = {};
  int64_t finishMs = 0;
  render::RenderLights(r, [&finishMs](const render::LightRow& row) {
    finishMs = row.timeMs;
    return true;
  });
  // The lit time of each half-minute after the finish never grows, and the
  // last minute is dark, as is the last row.
  std::vector<int64_t> lit(4, 0);
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].timeMs < finishMs || rows[i].level == 0) continue;
    const auto slot = static_cast<size_t>((rows[i].timeMs - finishMs) / 30000);
    if (slot < lit.size()) lit[slot] += rows[i + 1].timeMs - rows[i].timeMs;
  }
  EXPECT_TRUE(std::is_sorted(lit.rbegin(), lit.rend())) << ::testing::PrintToString(lit);
  EXPECT_GT(lit[0], 0) << "no healing lights after the finish";
  EXPECT_EQ(lit[3], 0) << "lit in the fade's last half-minute";
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().level, 0) << "the last byte is not dark";
  EXPECT_GE(result.endMs, finishMs + 2 * 60000);
}

}  // namespace
}  // namespace velmora
