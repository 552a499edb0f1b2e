/*
 * Queues written blocks while open and hands them out in order: each call takes count samples from
 * the front block at offset_, moves a fully taken block to done, and covers any shortfall with
 * silence in Render and with nothing in Skip.
 */
#include "platform/web/worklet_wave_device.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {
constexpr uint8_t kSilentSample = 128;
}

bool WorkletWaveDevice::Open(const WaveFormat&, WaveNoticeTarget&, std::string&) {
  open_ = true;
  return true;
}

void WorkletWaveDevice::Write(WaveHeader& header) {
  if (open_) queue_.push_back(&header);
}

void WorkletWaveDevice::Close() {
  open_ = false;
  queue_.clear();
  offset_ = 0;
}

template <class Take>
void WorkletWaveDevice::HandOver(int32_t count, std::vector<WaveHeader*>& done, Take take) {
  int32_t at = 0;
  while (at < count && !queue_.empty()) {
    WaveHeader* header = queue_.front();
    // E.g. count 128 with 100 samples left in the front block: 100 now, the other 28 from the next
    // block or as silence.
    const int32_t n = std::min(count - at, header->bufferLength - offset_);
    // take runs before offset_ advances, so Render copies from where these n samples start.
    take(header, at, n);
    at += n;
    offset_ += n;
    if (offset_ == header->bufferLength) {
      queue_.pop_front();
      offset_ = 0;
      done.push_back(header);
    }
  }
  if (at < count) take(nullptr, at, count - at);
}

void WorkletWaveDevice::Render(uint8_t* out, int32_t count, std::vector<WaveHeader*>& done) {
  HandOver(count, done, [this, out](const WaveHeader* header, int32_t at, int32_t n) {
    if (header == nullptr) {
      std::memset(out + at, kSilentSample, static_cast<size_t>(n));
    } else {
      CopyBlockSamples(header->data, offset_, n, out + at);
    }
  });
}

void WorkletWaveDevice::Skip(int32_t count, std::vector<WaveHeader*>& done) {
  HandOver(count, done, [](const WaveHeader*, int32_t, int32_t) {});
}

}  // namespace velmora
