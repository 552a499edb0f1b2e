// PageHost: the window host of the browser's page, whose only use is the
// painter's warning box (the page shows it as a line). Nothing else of a
// window runs on the page: the window's logic is the audio thread's.
#pragma once

#include <functional>
#include <string>

#include "platform/window_host.h"

namespace velmora {

class PageHost final : public WindowHost {
 public:
  using BoxOutlet =
      std::function<void(const std::string& caption, const std::string& text, BoxIcon icon)>;
  explicit PageHost(BoxOutlet box) : box_(std::move(box)) {}

  bool CreateMainWindow(const std::string&, int, int, Handler) override { return true; }
  void Show() override {}
  int RunMessageLoop() override { return 0; }
  void Invalidate() override {}
  void StartTimer(uint32_t, int) override {}
  void StopTimer(uint32_t) override {}
  void ShowMessageBox(const std::string& caption, const std::string& text, BoxIcon icon) override {
    if (box_) box_(caption, text, icon);
  }
  void ShowWarningBox(const std::string& caption, const std::string& text) override {
    ShowMessageBox(caption, text, BoxIcon::kWarning);
  }
  void PostQuit(int) override {}
  void DefaultProcessing(const WindowMessage&) override {}

 private:
  BoxOutlet box_;
};

}  // namespace velmora
