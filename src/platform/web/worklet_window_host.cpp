/*
 * Drives the window's logic with no window: Deliver hands messages to the stored handler,
 * RunTimers fires the timers whose due time on the clock has come, and boxes and the quit go to
 * the outlets; after PostQuit nothing more is delivered.
 */
#include "platform/web/worklet_window_host.h"

#include <algorithm>

namespace velmora {

bool WorkletHost::CreateMainWindow(const std::string&, int, int, Handler handler) {
  handler_ = std::move(handler);
  // Creation fails only when the handler answers -1 to kCreate.
  return handler_(WindowMessage{WindowEvent::kCreate}) != -1;
}

void WorkletHost::StartTimer(uint32_t id, int periodMs) {
  timers_[id] = Timer{periodMs, clock_.MonotonicMs() + periodMs};
}

void WorkletHost::ShowMessageBox(const std::string& caption, const std::string& text,
                                 BoxIcon icon) {
  if (outlets_.box) outlets_.box(caption, text, icon);
}

void WorkletHost::ShowWarningBox(const std::string& caption, const std::string& text) {
  ShowMessageBox(caption, text, BoxIcon::kWarning);
}

void WorkletHost::PostQuit(int code) {
  if (quit_) return;
  quit_ = true;
  if (outlets_.quit) outlets_.quit(code);
}

void WorkletHost::DefaultProcessing(const WindowMessage& message) {
  if (message.event == WindowEvent::kClose) handler_(WindowMessage{WindowEvent::kDestroy});
}

void WorkletHost::Deliver(const WindowMessage& message) {
  if (quit_) return;
  handler_(message);
  DefaultProcessing(message);
}

void WorkletHost::RunTimers() {
  const int64_t now = clock_.MonotonicMs();
  // A copy is walked, so handlers may start or stop timers during the pass.
  for (auto& [id, timer] : std::map<uint32_t, Timer>(timers_)) {
    if (now < timer.dueMs) continue;
    auto kept = timers_.find(id);
    if (kept != timers_.end()) {
      // Due 1000, period 500, now 5000: the next due is max(1500, 4750) = 4750.
      kept->second.dueMs = std::max(timer.dueMs + timer.periodMs, now - timer.periodMs / 2);
    }
    Deliver(WindowMessage{WindowEvent::kTimer, id});
  }
}

}  // namespace velmora
