// The browser's audio thread's entry points: the bridge's exports wired to
// WebAudioNight, which runs velmora's window logic, ring and generator in
// the AudioWorkletProcessor's own WebAssembly instance. The generator's
// sleeps unwind to the processor's script (the module is built with
// Asyncify), which resumes it when an export answers that it is due.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/web_audio_night.h"
#include "app/web_constants.h"
#include "platform/web/bridge_services.h"
#include "platform/web/web_bridge.h"
#include "platform/web/web_options.h"

namespace velmora {
namespace {

std::unique_ptr<WebAudioNight> night;
char words[kWebWordsCapacity];
char after[kWebChoiceCapacity];
char noise[kWebChoiceCapacity];
int32_t wakeMinutes = -1;

// A replay's keys, as the script puts them.
std::vector<WebAudioNight::KeyAt> replayKeys;

AfterNight ChosenAfter() {
  // The page checked the choice; anything else is healing as designed.
  AfterNight chosen;
  std::string why;
  if (!ParseAfterNight(after, chosen, why)) chosen = {};
  return chosen;
}

NoiseChoice ChosenNoise() {
  NoiseChoice chosen;
  std::string why;
  if (noise[0] != 0 && !ParseNoise(noise, chosen, why)) chosen = {};
  return chosen;
}

std::unique_ptr<WebAudioNight> NewNight() {
  return std::make_unique<WebAudioNight>(
      ReadWebWords(words).words, BridgeTime(),
      WebAudioOutlets{{BridgeBox, [](int code) { velmora_quit(code); }}, [] { velmora_sleep(); }},
      ChosenAfter(), ChosenNoise(), wakeMinutes);
}

}  // namespace
}  // namespace velmora

using velmora::night;

char* velmora_audio_words() {
  return velmora::words;
}

char* velmora_audio_after() {
  return velmora::after;
}

char* velmora_audio_noise() {
  return velmora::noise;
}

void velmora_audio_set_wake(int32_t minutes) {
  velmora::wakeMinutes = minutes;
}

const char* velmora_audio_constants() {
  static const std::string json = velmora::WebConstantsJson();
  return json.c_str();
}

int32_t velmora_audio_start() {
  night = velmora::NewNight();
  return night->Start() ? 1 : 0;
}

double* velmora_audio_replay_keys(int32_t count) {
  velmora::replayKeys.assign(static_cast<size_t>(std::max(count, 1)), {});
  return &velmora::replayKeys[0].ms;
}

int32_t velmora_audio_replay(double startedMs, int32_t count) {
  night = velmora::NewNight();
  velmora::replayKeys.resize(static_cast<size_t>(std::max(count, 0)));
  return night->Replay(startedMs, std::exchange(velmora::replayKeys, {})) ? 1 : 0;
}

double velmora_audio_started_ms() {
  return night ? night->StartedMs() : 0.0;
}

// The keys taken since the last call: {count, then ms, key, chart shown for each}.
const double* velmora_audio_new_keys() {
  static std::vector<double> out;
  out.assign(1, 0.0);
  if (!night) return out.data();
  velmora::KeyJournal& journal = night->Journal();
  const int32_t n = journal.NewCount();
  out[0] = n;
  for (int32_t i = 0; i < n; ++i) {
    const auto& k = journal.New()[i];
    out.insert(out.end(), {k.ms, k.key, k.chartShown});
  }
  journal.HandedOver();
  return out.data();
}

int32_t velmora_audio_process(int32_t count) {
  return night ? night->Process(count) : 0;
}

int32_t velmora_audio_continue() {
  return night ? night->Continue() : 0;
}

void velmora_audio_generator() {
  if (night) night->RunGenerator();
}

int32_t velmora_audio_keep_time() {
  return night ? night->KeepTime() : 0;
}

void velmora_audio_page_hidden(int32_t hidden) {
  if (night) night->SetPageHidden(hidden != 0);
}

void velmora_audio_key(uint32_t key) {
  if (night) night->Key(key);
}

int32_t velmora_audio_take_state() {
  return night && night->TakeState() ? 1 : 0;
}

void velmora_audio_state_taken() {
  if (night) night->StateTaken();
}

const void* velmora_audio_state() {
  return night ? &night->State() : nullptr;
}

const void* velmora_audio_plan() {
  return night ? &night->Plan() : nullptr;
}

const double* velmora_audio_last_absence() {
  return night ? &night->LastAbsence().ms : nullptr;
}

const float* velmora_audio_frames() {
  return night ? night->Frames() : nullptr;
}

const uint8_t* velmora_audio_samples() {
  return night ? night->Samples() : nullptr;
}

void* velmora_audio_unwind_data() {
  alignas(16) static uint8_t stack[64 * 1024];
  static uint32_t data[2];
  data[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack));
  data[1] = data[0] + sizeof stack;
  return data;
}

const int32_t* velmora_audio_sizes() {
  static const int32_t sizes[] = {sizeof(velmora::StateSnapshot), sizeof(velmora::PlanSnapshot)};
  return sizes;
}
