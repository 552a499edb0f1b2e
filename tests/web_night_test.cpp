// The browser's audio thread without a browser: WebAudioNight over the
// worklet's device and host, driven in 128-frame quanta on a virtual clock
// as an AudioWorkletProcessor drives it, its generator resumed when it says
// so (here by handing a baton between two threads, where the browser rewinds
// an Asyncify coroutine). What it hands over is velmora-render's night; an
// absence is caught up in slices; the page is sent only what it took; and
// the state the page paints from carries every field it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tools/render/night_render.h"
#include "web_audio_thread.h"

namespace velmora {
namespace {

constexpr int32_t kAt = 1127952000;  // the clock at start-up, as the render tests take it
using testing::kQuantum;
using testing::WebAudioThread;

using Bytes = std::vector<uint8_t>;

// The render's first `seconds` of healing, or of the programme up to `upTo` seconds.
Bytes Render(const std::vector<std::string>& words, render::RenderMode mode, int32_t seconds,
             double upTo = 0, NoiseChoice noise = {}) {
  struct Collect final : render::SampleSink {
    Bytes all;
    size_t limit = SIZE_MAX;
    bool Write(const uint8_t* s, size_t n) override {
      all.insert(all.end(), s, s + std::min(n, limit - all.size()));
      return all.size() < limit;
    }
  } sink;
  if (upTo > 0) sink.limit = static_cast<size_t>(upTo * kSampleRate);
  render::RenderRequest r;
  r.words = words;
  r.atSeconds = kAt;
  r.mode = mode;
  r.healingSeconds = seconds;
  r.noise = noise;
  render::RenderNight(r, sink);
  return sink.all;
}

// Where `piece` first appears in `in` at or after `from`, or -1.
int64_t Find(const Bytes& in, const Bytes& piece, size_t from = 0) {
  auto at = std::search(in.begin() + static_cast<std::ptrdiff_t>(std::min(from, in.size())),
                        in.end(), piece.begin(), piece.end());
  return at == in.end() ? -1 : at - in.begin();
}

int64_t FirstSound(const Bytes& bytes) {
  auto at = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != kSilence; });
  return at - bytes.begin();
}

TEST(WebAudioNight, QuantaPlayTheRendersNightThroughHealingEnterAndTheProgramme) {
  struct Case {
    std::vector<std::string> words;
    int32_t healingSeconds;  // before Enter
    double programmeSeconds;
    NoiseChoice noise;
  };
  const Case cases[] = {
      {{"m1"}, 6, 40, {}},
      {{"m5", "-3", "+5"}, 9, 30, {}},
      {{"m2", ":"}, 4, 30, {}},  // the rising pulse shape
      // A bed of noise: the same session, the same bytes (the render's
      // programme after the same healing, since the noise is the session's).
      {{"m1"}, 6, 30, {NoiseKind::kBrown, 20}},
      {{"m1"}, 21, 24, {NoiseKind::kWhite, 5}},  // past the ring's length: the block count cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " ...");
    WebAudioThread audio(c.words, kAt, {}, c.noise);
    ASSERT_TRUE(audio.Start());
    Bytes played;
    audio.Play(c.healingSeconds, &played);
    const Bytes healing =
        Render(c.words, render::RenderMode::kHealingOnly, c.healingSeconds, 0, c.noise);
    // A second into the healing (its first milliseconds may reach the page's
    // device before they were written, as silence: with a bed of noise, the
    // bed's first milliseconds are not heard).
    const int64_t first = FirstSound(healing) + kSampleRate;
    ASSERT_LT(first + 4000, static_cast<int64_t>(healing.size()));
    // The render begins where healing begins; the page's device has played
    // the start-up's silence before it.
    const int64_t at = Find(played, Bytes(healing.begin() + first, healing.begin() + first + 4000));
    ASSERT_GE(at, 0) << "the healing pattern is nowhere in what was handed over";
    const size_t n = played.size() - static_cast<size_t>(at);
    EXPECT_TRUE(std::equal(played.begin() + at, played.end(), healing.begin() + first,
                           healing.begin() + first + static_cast<std::ptrdiff_t>(n)))
        << "healing parts from the render";

    // The render presses Enter as long after the healing's start as the
    // live night does.
    if (c.noise.kind != NoiseKind::kNone) {
      audio.Play(static_cast<double>(at - first) / kSampleRate, &played);
    }
    const size_t enterAt = played.size();
    audio.Night().Key(kVkReturn);
    audio.Play(c.programmeSeconds, &played);
    if (c.noise.kind != NoiseKind::kNone) {
      // The same session, the same bytes, the bed's with them, but for the
      // passage from Enter into the programme's first steps (a key at a
      // quantum's edge, the render's at its millisecond: the healing written
      // ahead of the clock may leave a pulse more or less there, with or
      // without a bed; the cases above do not compare that passage either).
      const Bytes session =
          Render(c.words, render::RenderMode::kHealingThenProgramme, c.healingSeconds,
                 c.healingSeconds + c.programmeSeconds, c.noise);
      const int64_t shift = first - at;  // a sample of the session's render is played's + shift
      const auto same = [&](int64_t from, int64_t to) {
        to = std::min(to, static_cast<int64_t>(session.size()) - shift);
        return to - from > kSampleRate && std::equal(played.begin() + from, played.begin() + to,
                                                     session.begin() + from + shift);
      };
      const auto enter = static_cast<int64_t>(enterAt);
      EXPECT_TRUE(same(at, enter - kSampleRate / 4))
          << "the healing with noise parts from the render's";
      EXPECT_TRUE(same(enter + 8 * kSampleRate, static_cast<int64_t>(played.size())))
          << "the programme with noise parts from the render's";
      continue;
    }
    const Bytes programme =
        Render(c.words, render::RenderMode::kProgramme, 0, c.programmeSeconds + 5);
    const int64_t start = FirstSound(programme);
    const Bytes head(programme.begin() + start, programme.begin() + start + 2000);
    const int64_t from = Find(played, head, enterAt);
    ASSERT_GE(from, 0) << "the programme is nowhere after Enter";
    const size_t m = std::min(played.size() - static_cast<size_t>(from),
                              programme.size() - static_cast<size_t>(start));
    EXPECT_GT(m, static_cast<size_t>(kSampleRate) * 15);
    EXPECT_TRUE(std::equal(played.begin() + from, played.begin() + from + static_cast<int64_t>(m),
                           programme.begin() + start))
        << "the programme parts from the render";
  }
}

// An absence (the context suspended, the page frozen) of any length is caught
// up over many quanta, none of which runs more than a slice of the night; the
// sound is silence meanwhile and comes back at the clock's place.
TEST(WebAudioNight, AnAbsenceIsCaughtUpInSlicesAndTheSoundComesBackAtTheClocksPlace) {
  const std::vector<std::string> words{"m1", "."};
  const Bytes night = Render(words, render::RenderMode::kProgramme, 0, 1260);
  for (const double awaySeconds : {0.6, 75.0, 1200.0}) {
    SCOPED_TRACE(awaySeconds);
    WebAudioThread audio(words, kAt);
    ASSERT_TRUE(audio.Start());
    Bytes played;
    audio.Play(20, &played);
    // The programme's place in the render of the stream so far.
    const int64_t first = FirstSound(night);
    const int64_t at = Find(played, Bytes(night.begin() + first, night.begin() + first + 4000));
    ASSERT_GE(at, 0);
    const int64_t offset = first - at;  // render position = stream position + offset

    audio.nowMs += awaySeconds * 1000.0;
    const int64_t awayFrames = static_cast<int64_t>(awaySeconds * kSampleRate);
    int32_t quanta = 0;
    Bytes during;
    do {
      audio.Quantum(&during);
      ++quanta;
    } while (audio.Night().CatchingUp());
    EXPECT_EQ(FirstSound(during), static_cast<int64_t>(during.size())) << "sound while catching up";
    const int64_t sliceFrames = CatchUp::kSliceFrames;
    EXPECT_GE(quanta, awayFrames / sliceFrames) << "more than a slice in one quantum";
    // Back: the stream goes on at the clock's place, the time away skipped.
    Bytes after;
    audio.Play(3, &after);
    const int64_t place = static_cast<int64_t>(played.size() + during.size()) + awayFrames + offset;
    ASSERT_LT(place + static_cast<int64_t>(after.size()), static_cast<int64_t>(night.size()));
    const bool atPlace = std::equal(after.begin(), after.end(), night.begin() + place);
    EXPECT_TRUE(atPlace) << "the sound came back "
                         << (Find(night, after, static_cast<size_t>(place - 10 * kSampleRate)) -
                             place) /
                                32
                         << " ms from the clock's place";
  }
}

// A context that cannot be brought back is replaced: a new instance is
// started as the first was and takes its keys at their times, caught up to
// the present; from there it plays what the first one plays, byte for byte.
TEST(WebAudioNight, AReplayedNightIsTheSameNight) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, uint32_t>> keys;  // seconds after start-up
    double replayAt;                                // seconds after start-up
  };
  const Case cases[] = {
      {"Enter", {{7.3, kVkReturn}}, 40},
      {"plan edits, then Enter", {{3.1, kVkUp}, {5.6, kVkRight}, {9.2, kVkReturn}}, 30},
      {"a night stopped and started again",
       {{4.0, kVkReturn}, {20.5, kVkReturn}, {31.0, kVkReturn}},
       50},
      {"Space and Enter, replayed an hour on", {{2.0, kVkSpace}, {6.5, kVkReturn}}, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WebAudioThread first({"m3"}, kAt);
    ASSERT_TRUE(first.Start());
    const double startedMs = first.Night().StartedMs();
    for (const auto& [seconds, key] : c.keys) {
      first.Play(seconds - (first.nowMs - startedMs) / 1000.0);
      first.Night().Key(key);
    }
    first.Play(c.replayAt - (first.nowMs - startedMs) / 1000.0);
    const KeyJournal& keys = first.Night().Journal();
    std::vector<KeyAt> journal(keys.New(), keys.New() + keys.NewCount());
    ASSERT_EQ(journal.size(), c.keys.size());

    WebAudioThread second({"m3"}, kAt);
    second.nowMs = first.nowMs;
    ASSERT_TRUE(second.Replay(startedMs, journal));
    Bytes caught;
    while (second.Night().CatchingUp() || caught.empty()) {
      caught.clear();
      second.Quantum(&caught);
      first.Quantum();
    }
    Bytes a, b;
    for (int i = 0; i < 20 * kSampleRate / kQuantum; ++i) {
      first.Quantum(&a);
      second.Quantum(&b);
    }
    EXPECT_LT(FirstSound(a), static_cast<int64_t>(a.size())) << "nothing heard to compare";
    EXPECT_TRUE(a == b) << "the replayed night parts from the first";
    EXPECT_EQ(second.Night().Shared().healingMode.Load(),
              first.Night().Shared().healingMode.Load());
    EXPECT_EQ(second.Night().Shared().remCount.Load(), first.Night().Shared().remCount.Load());
  }
}

// The page is sent a state only once it took the last; the plan only when it
// changed; a key is a change that asks for a state at once.
TEST(WebAudioNight, ThePageIsSentOnlyWhatItTookAndThePlanOnlyWhenItChanged) {
  WebAudioThread audio({"m1"}, kAt);
  audio.autoTake = false;
  ASSERT_TRUE(audio.Start());
  int32_t due = 0;
  while ((due & kDueState) == 0) due = audio.Quantum();
  EXPECT_TRUE(audio.Night().TakeState()) << "the first state carries the plan";
  int32_t asked = 0;
  for (int i = 0; i < 3 * kSampleRate / kQuantum; ++i) asked |= audio.Quantum();
  EXPECT_EQ(asked & kDueState, 0) << "a state asked for before the last was taken";
  audio.Night().StateTaken();
  EXPECT_NE(audio.Quantum() & kDueState, 0) << "no state after 3 s";
  EXPECT_FALSE(audio.Night().TakeState()) << "the plan went again unchanged";
  audio.Night().StateTaken();
  audio.Play(3);  // the chart of the first plan painted, as far as the keys know
  audio.Night().TakeState();
  audio.Night().StateTaken();
  audio.Night().Key(kVkUp);  // one cycle fewer: a new plan
  EXPECT_NE(audio.Quantum() & kDueState, 0) << "a key waits for the half-second";
  EXPECT_TRUE(audio.Night().TakeState()) << "the new plan was not sent";
  audio.Night().StateTaken();
  // Hidden (nothing painted), a state every 2 s, changes or not; shown, at once.
  audio.Night().SetPageHidden(true);
  asked = 0;
  for (int i = 0; i < kSampleRate / kQuantum; ++i) asked |= audio.Quantum();
  EXPECT_EQ(asked & kDueState, 0) << "hidden, a state within a second";
  while ((audio.Quantum() & kDueState) == 0) {
  }
  audio.Night().TakeState();
  audio.Night().StateTaken();
  const double sentAt = audio.nowMs;
  while ((audio.Quantum() & kDueState) == 0) {
  }
  EXPECT_NEAR(audio.nowMs - sentAt, StatePacing::kHiddenStateEveryMs, 10);
  audio.Night().TakeState();
  audio.Night().StateTaken();
  audio.Night().SetPageHidden(false);
  EXPECT_NE(audio.Quantum() & kDueState, 0) << "shown again, no state at once";
}

// A catch-up begins only after a silence longer than the audio thread's
// calls ever leave, owes the frames the clock says (rounded down, a key's
// place rounded up), and a slice ends by its time or by its seconds.
TEST(CatchUp, BeginsOnlyAfterALongSilenceAndSlicesByTimeOrFrames) {
  struct Case {
    const char* name;
    double gapMs;  // between the first call and the second
    bool begins;
  };
  for (const Case& c : {Case{"a quantum's gap", 4, false},
                        Case{"at the limit", CatchUp::kCalledAtLeastEveryMs, false},
                        Case{"just past it", CatchUp::kCalledAtLeastEveryMs + 0.5, true},
                        Case{"an hour", 3.6e6, true}}) {
    CatchUp catchUp;
    catchUp.CalledAt(1000);
    EXPECT_EQ(catchUp.NoteCall(1000 + c.gapMs, CatchUp::kSliceMs), c.begins) << c.name;
    if (!c.begins) continue;
    EXPECT_DOUBLE_EQ(catchUp.Place(), 1000) << c.name << ": caught up from the last call";
    EXPECT_EQ(catchUp.Owed(1000 + c.gapMs), static_cast<int64_t>(c.gapMs * 32)) << c.name;
    EXPECT_EQ(catchUp.FramesUntil(1000.01), 1) << c.name << ": a key's place rounds up";
    EXPECT_FALSE(catchUp.SliceSpent(1000 + c.gapMs)) << c.name;
    EXPECT_TRUE(catchUp.SliceSpent(1000 + c.gapMs + CatchUp::kSliceMs)) << c.name << ": by time";
    catchUp.Advance(CatchUp::kSliceFrames);
    EXPECT_TRUE(catchUp.SliceSpent(1000 + c.gapMs)) << c.name << ": by frames";
    catchUp.Silent(128);
    catchUp.Finish(1000 + c.gapMs);
    EXPECT_FALSE(catchUp.Catching()) << c.name;
    EXPECT_DOUBLE_EQ(catchUp.Last().skippedFrames, CatchUp::kSliceFrames - 128) << c.name;
  }
}

// Every byte of the shared state the page paints from reaches it: a field
// added to the state and left out of the snapshot fails here. Bytes are
// told apart from padding by two states made on differently filled memory.
TEST(WebAudioNight, TheSnapshotCarriesEveryFieldOfTheState) {
  using Raw = std::array<uint8_t, sizeof(SharedState)>;
  auto made = [](uint8_t fill, Raw& raw) {
    raw.fill(fill);
    return new (raw.data()) SharedState;
  };
  alignas(SharedState) Raw blankA, blankB;
  SharedState* a = made(0x11, blankA);
  SharedState* b = made(0x22, blankB);
  auto offset = [](const SharedState* s, const void* field) {
    return static_cast<size_t>(static_cast<const uint8_t*>(field) -
                               reinterpret_cast<const uint8_t*>(s));
  };
  // Not the page's: the threads' handles; the text and the flags are checked apart.
  struct Range {
    size_t from, to;
  };
  auto range = [&](const auto& field) {
    const size_t from = offset(a, &field);
    return Range{from, from + sizeof field};
  };
  const Range notPages[] = {range(a->generatorThreadHandle), range(a->lightThreadHandle),
                            range(a->stateText), range(a->repaintFlags)};
  for (const uint8_t pattern : {uint8_t{0x5A}, uint8_t{0xC3}}) {
    SCOPED_TRACE(static_cast<int>(pattern));
    alignas(SharedState) Raw rawFrom, rawTo;
    SharedState* from = made(0, rawFrom);
    for (size_t i = 0; i < sizeof(SharedState); ++i) {
      const bool skipped = std::any_of(std::begin(notPages), std::end(notPages),
                                       [i](const Range& r) { return i >= r.from && i < r.to; });
      if (!skipped) rawFrom[i] = static_cast<uint8_t>(pattern + i);
    }
    from->stateText.Set("NREM2 Theta");
    from->repaintFlags[kRepaintStateRow] = 1;
    StateSnapshot snapshot{};
    PlanSnapshot plan{};
    TakeSnapshot(*from, snapshot);
    TakePlan(*from, plan);
    SharedState* to = made(0, rawTo);
    ApplySnapshot(snapshot, *to);
    ApplyPlan(plan, *to);
    for (size_t i = 0; i < sizeof(SharedState); ++i) {
      const bool padding = blankA[i] != blankB[i];
      const bool skipped = std::any_of(std::begin(notPages), std::end(notPages),
                                       [i](const Range& r) { return i >= r.from && i < r.to; });
      if (padding || skipped) continue;
      ASSERT_EQ(rawTo[i], rawFrom[i]) << "byte " << i << " of the shared state is not carried";
    }
    EXPECT_EQ(to->stateText.Get(), "NREM2 Theta");
    EXPECT_EQ(to->repaintFlags[kRepaintStateRow], 1);
    EXPECT_EQ(from->repaintFlags[kRepaintStateRow], 0) << "a request handed over twice";
    from->~SharedState();
    to->~SharedState();
  }
  a->~SharedState();
  b->~SharedState();
}

}  // namespace
}  // namespace velmora
