// The web build's bridge to JavaScript: every import and export of the two
// WebAssembly instances, one line each, with the thread that calls it. The
// audio thread's instance (velmora-audio.wasm) is answered by
// web/velmora-worklet.js, the page's (velmora-page.wasm) by
// web/velmora-page.js; the messages between those two scripts are the table
// in web/velmora-bridge.js.
// Only the web build's entry points include this header.
#pragma once

#include <cstdint>

#define VELMORA_WEB_IMPORT(name) __attribute__((import_module("velmora"), import_name(#name)))
#define VELMORA_WEB_EXPORT(name) __attribute__((export_name(#name)))

extern "C" {
// Imports of both instances (module "velmora").
VELMORA_WEB_IMPORT(now_ms) double velmora_now_ms();  // ms since 1970 (UTC): either thread
VELMORA_WEB_IMPORT(local_minutes) int32_t velmora_local_minutes(double ms);  // either thread
// A box's caption and text, for the page to show as a line: either thread.
VELMORA_WEB_IMPORT(box)
void velmora_box(const char* caption, int32_t captionLength, const char* text, int32_t textLength,
                 int32_t icon);
// Imports of the audio thread's instance.
VELMORA_WEB_IMPORT(sleep) void velmora_sleep();            // the generator unwinds to the script
VELMORA_WEB_IMPORT(quit) void velmora_quit(int32_t code);  // the close path has run
// Imports of the page's instance: the window's pixels, RGBA, for the canvas;
// rows top .. top + rows - 1 changed.
VELMORA_WEB_IMPORT(blit)
void velmora_blit(const uint8_t* rgba, int32_t width, int32_t height, int32_t top, int32_t rows);

// Exports of the audio thread's instance, all called on the audio thread.
// The shared numbers and texts, as JSON (app/web_constants.h).
VELMORA_WEB_EXPORT(velmora_audio_constants) const char* velmora_audio_constants();
// Room for the words and for what follows the night ("healing", "fade:MINUTES"),
// as the constants' capacity says.
VELMORA_WEB_EXPORT(velmora_audio_words) char* velmora_audio_words();
VELMORA_WEB_EXPORT(velmora_audio_after) char* velmora_audio_after();
VELMORA_WEB_EXPORT(velmora_audio_noise) char* velmora_audio_noise();  // "brown[:LEVEL]"...
// The wake time (minutes after midnight, -1: none), before _start or _replay.
VELMORA_WEB_EXPORT(velmora_audio_set_wake) void velmora_audio_set_wake(int32_t minutes);
VELMORA_WEB_EXPORT(velmora_audio_start) int32_t velmora_audio_start();  // 1: the night runs
// The same night again in a new instance: the keys (ms, key, chart shown) go
// where _replay_keys says, then _replay brings it to the present. 1: it runs.
VELMORA_WEB_EXPORT(velmora_audio_replay_keys) double* velmora_audio_replay_keys(int32_t count);
VELMORA_WEB_EXPORT(velmora_audio_replay)
int32_t velmora_audio_replay(double startedMs, int32_t count);
VELMORA_WEB_EXPORT(velmora_audio_started_ms) double velmora_audio_started_ms();  // the start-up's
// The keys taken since the last call: {count, then ms, key, chart shown each}.
VELMORA_WEB_EXPORT(velmora_audio_new_keys) const double* velmora_audio_new_keys();
VELMORA_WEB_EXPORT(velmora_audio_process) int32_t velmora_audio_process(int32_t count);  // due bits
VELMORA_WEB_EXPORT(velmora_audio_continue) int32_t velmora_audio_continue();             // due bits
VELMORA_WEB_EXPORT(velmora_audio_generator) void velmora_audio_generator();     // to its next sleep
VELMORA_WEB_EXPORT(velmora_audio_keep_time) int32_t velmora_audio_keep_time();  // due bits
VELMORA_WEB_EXPORT(velmora_audio_key) void velmora_audio_key(uint32_t key);
VELMORA_WEB_EXPORT(velmora_audio_page_hidden) void velmora_audio_page_hidden(int32_t hidden);
VELMORA_WEB_EXPORT(velmora_audio_take_state) int32_t velmora_audio_take_state();  // 1: plan too
VELMORA_WEB_EXPORT(velmora_audio_state_taken) void velmora_audio_state_taken();
VELMORA_WEB_EXPORT(velmora_audio_state) const void* velmora_audio_state();  // StateSnapshot
VELMORA_WEB_EXPORT(velmora_audio_plan) const void* velmora_audio_plan();    // PlanSnapshot
// The last absence caught up: {ms, frames skipped beyond those handed over}.
VELMORA_WEB_EXPORT(velmora_audio_last_absence) const double* velmora_audio_last_absence();
VELMORA_WEB_EXPORT(velmora_audio_frames) const float* velmora_audio_frames();      // last quantum
VELMORA_WEB_EXPORT(velmora_audio_samples) const uint8_t* velmora_audio_samples();  // its bytes
VELMORA_WEB_EXPORT(velmora_audio_unwind_data) void* velmora_audio_unwind_data();   // Asyncify's
// Sizes of what the pointers above give: {state, plan} in bytes.
VELMORA_WEB_EXPORT(velmora_audio_sizes) const int32_t* velmora_audio_sizes();

// Exports of the page's instance, all called on the page's thread.
VELMORA_WEB_EXPORT(velmora_page_constants) const char* velmora_page_constants();  // as JSON
VELMORA_WEB_EXPORT(velmora_page_words) char* velmora_page_words();  // room for the words
// Room for a choice's text, and what is wrong with it as choice `which`
// (WebChoice: after the night, noise, wake time; "": nothing).
VELMORA_WEB_EXPORT(velmora_page_choice) char* velmora_page_choice();
VELMORA_WEB_EXPORT(velmora_page_choice_problem)
const char* velmora_page_choice_problem(int32_t which);
// The wake time for the next start (minutes after midnight, -1: none), and
// the lines that start said ("wake=: ..." a line each).
VELMORA_WEB_EXPORT(velmora_page_set_wake) void velmora_page_set_wake(int32_t minutes);
VELMORA_WEB_EXPORT(velmora_page_start_lines) const char* velmora_page_start_lines();
VELMORA_WEB_EXPORT(velmora_page_start) int32_t velmora_page_start();  // 1: light words left out
VELMORA_WEB_EXPORT(velmora_page_state) void* velmora_page_state();    // where a StateSnapshot goes
VELMORA_WEB_EXPORT(velmora_page_plan) void* velmora_page_plan();      // where a PlanSnapshot goes
// Takes the state put there (and the plan, if `withPlan`); paints if `paint`;
// 1: the picture changed.
VELMORA_WEB_EXPORT(velmora_page_apply)
int32_t velmora_page_apply(int32_t withPlan, int32_t paint);
VELMORA_WEB_EXPORT(velmora_page_repaint) void velmora_page_repaint();  // the whole picture
VELMORA_WEB_EXPORT(velmora_page_played_ms) double velmora_page_played_ms();
VELMORA_WEB_EXPORT(velmora_page_in_night) int32_t velmora_page_in_night();  // the plan keys wait
VELMORA_WEB_EXPORT(velmora_page_start_time) int32_t velmora_page_start_time();      // s since 1970
VELMORA_WEB_EXPORT(velmora_page_state_text) const char* velmora_page_state_text();  // STATE label
VELMORA_WEB_EXPORT(velmora_page_bitmap) const uint8_t* velmora_page_bitmap();  // RGBA, no cursor
// The four rows as text, a line each (for a screen reader).
VELMORA_WEB_EXPORT(velmora_page_rows) const char* velmora_page_rows();
// While a night runs, where its cursor stands, in seconds; else -1.
VELMORA_WEB_EXPORT(velmora_page_night_seconds) double velmora_page_night_seconds();
VELMORA_WEB_EXPORT(velmora_page_night_length) double velmora_page_night_length();  // seconds
}
