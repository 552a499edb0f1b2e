// WorkletWaveDevice: the audio worklet's wave device. The processor asks for
// each quantum of frames; the device hands over the blocks it was given, in
// order, frame by frame, and a block handed over to its end is a finished
// block, as a desktop device's notice is. Where it holds no block it hands
// over silence. It never goes away by itself: a context that stops calling
// the processor is the page's business (the night goes on by the clock).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/wave_device.h"

namespace velmora {

class WorkletWaveDevice final : public WaveDevice {
 public:
  bool Open(const WaveFormat& format, WaveNoticeTarget& target, std::string& why) override;
  void Prepare(WaveHeader& header) override { header.prepared = true; }
  void Write(WaveHeader& header) override;
  void Unprepare(WaveHeader& header) override { header.prepared = false; }
  void Close() override;

  // Hands `count` samples to `out`; blocks handed over to their end are
  // added to `done`, for the window's logic to hear of them when it may.
  void Render(uint8_t* out, int32_t count, std::vector<WaveHeader*>& done);
  // Hands `count` samples over unheard (an absence being caught up).
  void Skip(int32_t count, std::vector<WaveHeader*>& done);

 private:
  template <class Take>
  void HandOver(int32_t count, std::vector<WaveHeader*>& done, Take take);

  bool open_ = false;
  std::deque<WaveHeader*> queue_;
  int32_t offset_ = 0;
};

}  // namespace velmora
