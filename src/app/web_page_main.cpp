// The browser's page's entry points: the window's picture. The page's
// instance paints the shared state as the audio thread's snapshots give it,
// with the desktop's painter on the software canvas and the desktop's
// letters (BakedText), and hands the window's pixels to the page's script
// for its <canvas>. Before the sound starts it paints the start-up picture
// of the option words itself.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/options.h"
#include "app/state_snapshot.h"
#include "app/wake.h"
#include "app/web_constants.h"
#include "display/painter.h"
#include "plan/moon.h"
#include "plan/night_plan.h"
#include "platform/raster/raster_canvas.h"
#include "platform/web/baked_text.h"
#include "platform/web/bridge_services.h"
#include "platform/web/page_host.h"
#include "platform/web/web_bridge.h"
#include "platform/web/web_clock.h"
#include "platform/web/web_options.h"

namespace velmora {
namespace {

struct Page {
  SharedState state;
  WebClock clock{BridgeTime()};
  BakedText text;
  RasterCanvas canvas{chartLayout.windowWidth, chartLayout.windowHeight, &text};
  DrawingObjects drawing = CreateDrawingObjects(canvas);
  PageHost host{BridgeBox};
  StateSnapshot incoming{};
  PlanSnapshot incomingPlan{};
  std::vector<uint8_t> rgba = std::vector<uint8_t>(static_cast<size_t>(chartLayout.windowWidth) *
                                                   chartLayout.windowHeight * 4);
  std::vector<uint32_t> shown;  // the window's pixels last handed to the canvas
};

Page* page = nullptr;
char words[kWebWordsCapacity];
char choice[kWebChoiceCapacity];
int32_t wakeMinutes = -1;
std::string startLines;  // the start-up's lines for the page, a line each

void ToRgba(const std::vector<uint32_t>& pixels, std::vector<uint8_t>& rgba) {
  rgba.resize(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgba[4 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(pixels[i]);
    rgba[4 * i + 3] = 255;
  }
}

// Whether the window's picture changed (then it went to the canvas).
bool Paint() {
  PaintWindow(page->state, page->drawing, page->canvas, page->clock, &page->host);
  const std::vector<uint32_t>& pixels = page->canvas.Window().Pixels();
  // Most snapshots change nothing the eye sees (between the cursor's blinks
  // and the rows' steps): the canvas, and the browser's compositing, are
  // left alone then.
  if (pixels == page->shown) return false;
  // Only the rows that changed go to the canvas (the cursor's blink is a
  // few rows of the chart).
  const int width = chartLayout.windowWidth;
  const int height = chartLayout.windowHeight;
  int top = 0;
  int bottom = height;
  if (page->shown.size() == pixels.size()) {
    auto row = [&](int y) {
      return std::equal(pixels.begin() + y * width, pixels.begin() + (y + 1) * width,
                        page->shown.begin() + y * width);
    };
    while (top < height && row(top)) ++top;
    while (bottom > top && row(bottom - 1)) --bottom;
  }
  page->shown = pixels;
  ToRgba(pixels, page->rgba);
  velmora_blit(page->rgba.data(), width, height, top, bottom - top);
  return true;
}

}  // namespace
}  // namespace velmora

using velmora::page;

char* velmora_page_words() {
  return velmora::words;
}

const char* velmora_page_constants() {
  static const std::string json = velmora::WebConstantsJson();
  return json.c_str();
}

char* velmora_page_choice() {
  return velmora::choice;
}

// What is wrong with the text put at velmora_page_choice as the choice
// `which` (WebChoice), or "" when it is good.
const char* velmora_page_choice_problem(int32_t which) {
  using namespace velmora;
  static std::string why;
  why.clear();
  choice[sizeof choice - 1] = 0;
  AfterNight after;
  NoiseChoice noise;
  int32_t minutes = 0;
  const bool good = which == kChoiceAfter   ? ParseAfterNight(choice, after, why)
                    : which == kChoiceNoise ? ParseNoise(choice, noise, why)
                                            : ParseWake(choice, minutes, why);
  if (good) why.clear();
  return why.c_str();
}

void velmora_page_set_wake(int32_t minutes) {
  velmora::wakeMinutes = minutes;
}

const char* velmora_page_start_lines() {
  return velmora::startLines.c_str();
}

// The start-up picture: the moon, the words and the plan they give.
int32_t velmora_page_start() {
  using namespace velmora;
  delete page;
  page = new Page;
  const WebWords read = ReadWebWords(velmora::words);
  ComputeMoonFactor(page->state, page->clock);
  ReadOptions(page->state, read.words);
  page->state.wakeMinutes = velmora::wakeMinutes;
  velmora::startLines.clear();
  StartWake(page->state, page->clock, PlanLengthsFor(page->state.moonFactor), read.words, "wake=",
            [](const std::string& line) { velmora::startLines.append(line).append("\n"); });
  BuildNightPlan(page->state);
  SetStartupPicture(page->state);
  Paint();
  return read.lightAsked ? 1 : 0;
}

void* velmora_page_state() {
  return page ? &page->incoming : nullptr;
}

void* velmora_page_plan() {
  return page ? &page->incomingPlan : nullptr;
}

int32_t velmora_page_apply(int32_t withPlan, int32_t paint) {
  if (!page) return 0;
  if (withPlan != 0) velmora::ApplyPlan(page->incomingPlan, page->state);
  velmora::ApplySnapshot(page->incoming, page->state);
  return paint != 0 && velmora::Paint() ? 1 : 0;
}

void velmora_page_repaint() {
  if (!page) return;
  page->state.repaintFlags[velmora::kRepaintCopyAll] = 1;
  page->shown.clear();
  velmora::Paint();
}

double velmora_page_played_ms() {
  return page ? static_cast<double>(page->state.playedMs.Load()) : 0.0;
}

int32_t velmora_page_in_night() {
  return page && velmora::NightInProgress(page->state) ? 1 : 0;
}

int32_t velmora_page_start_time() {
  return page ? page->state.startTime.Load() : 0;
}

const char* velmora_page_state_text() {
  static std::array<char, velmora::StateText::kCapacity + 1> text;
  if (page) page->state.stateText.CopyTo(text);
  return text.data();
}

const char* velmora_page_rows() {
  static std::string text;
  text.clear();
  if (!page) return text.c_str();
  using namespace velmora;
  const SharedState& s = page->state;
  RowText row;
  StateRowText(s, row);
  text.append("STATE ").append(row.data()).append("\n");
  TimerRowText(s, page->clock, row);
  text.append("TIMER ").append(row.data()).append("\n");
  SleepRowText(s, row);
  text.append("SLEEP ").append(row.data()).append("\n");
  PowerRowText(s, row);
  text.append("POWER ").append(row.data());
  return text.c_str();
}

double velmora_page_night_seconds() {
  using namespace velmora;
  if (!page || !NightInProgress(page->state)) return -1;
  // Where the chart's cursor stands; until the programme's first step the
  // position is still the plan build's (its end): the night's start then.
  const SharedState& s = page->state;
  const double at = static_cast<double>(s.samplePos.Load() >> kRateShift) / 1000.0;
  return at < s.planMinutes.Load() * 60.0 ? at : 0.0;
}

double velmora_page_night_length() {
  return page ? page->state.planMinutes.Load() * 60.0 : 0.0;
}

const uint8_t* velmora_page_bitmap() {
  static std::vector<uint8_t> rgba;
  if (!page) return nullptr;
  velmora::ToRgba(page->canvas.Bitmap().Pixels(), rgba);
  return rgba.data();
}
