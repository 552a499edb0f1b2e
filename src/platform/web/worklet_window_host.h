// WorkletHost: the window host of the browser's audio thread. There is no
// window there: the window's logic runs on the messages the processor's
// quanta bring (its timers, the keys the page sends, the finished blocks),
// boxes and the quit request go to the page, and a change to the picture is
// marked for the next state the page is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/window_host.h"

namespace velmora {

struct WorkletHostOutlets {
  std::function<void(const std::string& caption, const std::string& text, BoxIcon icon)> box;
  std::function<void(int code)> quit;
};

class WorkletHost final : public WindowHost {
 public:
  WorkletHost(Clock& clock, WorkletHostOutlets outlets)
      : clock_(clock), outlets_(std::move(outlets)) {}

  bool CreateMainWindow(const std::string& title, int width, int height, Handler handler) override;
  void Show() override {}
  int RunMessageLoop() override { return 0; }
  void Invalidate() override { changed_ = true; }
  void StartTimer(uint32_t id, int periodMs) override;
  void StopTimer(uint32_t id) override { timers_.erase(id); }
  void ShowMessageBox(const std::string& caption, const std::string& text, BoxIcon icon) override;
  void ShowWarningBox(const std::string& caption, const std::string& text) override;
  void PostQuit(int code) override;
  void DefaultProcessing(const WindowMessage& message) override;

  // A message to the window's logic, then its default processing; nothing
  // after the quit request.
  void Deliver(const WindowMessage& message);
  // The timers due by now, each once however late (a late tick is one tick).
  void RunTimers();

  // Whether the picture changed since the last state the page was sent
  // (Shown marks it sent).
  bool Changed() const { return changed_; }
  void Shown() { changed_ = false; }
  bool QuitAsked() const { return quit_; }

 private:
  bool changed_ = true;
  bool quit_ = false;
  struct Timer {
    int periodMs;
    int64_t dueMs;
  };
  Clock& clock_;
  WorkletHostOutlets outlets_;
  Handler handler_;
  std::map<uint32_t, Timer> timers_;
};

}  // namespace velmora
