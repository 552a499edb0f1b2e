// A bed of noise under the pulses: brown, pink or white, at a level in
// percent of full scale (its RMS), mixed into the 8-bit samples as they are
// written to the ring. Each sample's noise is a function of its place in
// the session alone, so a live night, a render and a browser's catch-up give
// the same bytes: it is the sum of two looping tables of noise of the
// wanted colour, 131072 and 131071 samples long, which do not line up again
// for 1.7e10 samples (six days), so the bed never repeats within a night.
// Built once; read by the generator thread.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

enum class NoiseKind : uint8_t { kNone = 0, kBrown = 1, kPink = 2, kWhite = 3 };

class NoiseBed {
 public:
  static constexpr int32_t kFractionBits = 4;  // the tables' values, in 1/16 of a step
  static constexpr int32_t kLengthA = 1 << 17;
  static constexpr int32_t kLengthB = (1 << 17) - 1;

  NoiseBed(NoiseKind kind, int32_t levelPercent);

  // Adds the bed to `count` samples, those of positions `position` on,
  // saturating at 0 and 255.
  void Mix(int64_t position, uint8_t* samples, int32_t count) const;
  // Silence with the bed under it: `count` samples from `position` into `out`.
  void Silence(int64_t position, uint8_t* out, int32_t count) const;

 private:
  template <bool kOntoSilence>
  void Add(int64_t position, uint8_t* samples, int32_t count) const;

  std::vector<int16_t> a_;
  std::vector<int16_t> b_;
};

}  // namespace velmora
