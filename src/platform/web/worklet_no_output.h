// What the browser's audio thread does without: it draws nothing (the page
// paints from the state it is sent) and has no port (light-mode words never
// reach it).
#pragma once

#include "platform/canvas.h"
#include "platform/port.h"
#include "platform/port_access.h"

namespace velmora {

class NoCanvas final : public Canvas {
 public:
  void SelectPen(Color, int) override {}
  void SelectBrush(Color) override {}
  void Rectangle(int, int, int, int) override {}
  void MoveTo(int, int) override {}
  void LineTo(int, int) override {}
  void SetTextColor(Color) override {}
  void TextOut(int, int, std::string_view) override {}
  void BeginPaint() override {}
  void CopyToWindow(int, int, int, int) override {}
  void WindowLine(Color, int, int, int, int) override {}
  void EndPaint() override {}
};

class NoPort final : public Port {
 public:
  void PortWrite(uint16_t, uint8_t) override {}
};

class NoPortAccess final : public PortAccess {
 public:
  PortAccessResult SetUpPortAccess(uint16_t) override { return PortAccessResult::kNoDriverNeeded; }
  void ReportFailure(WindowHost&) override {}
};

}  // namespace velmora
