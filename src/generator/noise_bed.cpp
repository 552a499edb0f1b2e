#include "generator/noise_bed.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/units.h"

namespace velmora {
namespace {

// A uniform value in [-1, 1) for index `i` of table `table` (splitmix64).
double Uniform(uint64_t table, uint64_t i) {
  uint64_t z = (table << 40) + i + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
}

// One loop of noise of `kind`, `length` samples, scaled to `rms` steps.
// The colour comes from filtering white noise; the loop is run twice so that
// the second pass, which is kept, joins its own end without a seam (every
// filter here forgets its past long before one loop is over).
std::vector<int16_t> Loop(NoiseKind kind, uint64_t table, int32_t length, double rms) {
  // Brown: a leaky integrator, 6 dB per octave down from 20 Hz, flat below
  // (its low end held, or the power would all sit below the chart's ears).
  const double leak = std::exp(-2.0 * std::numbers::pi * 20.0 / kSampleRate);
  // Pink: a sum of first-order sections spread over the octaves (their
  // poles place the 3 dB per octave slope within 0.1 dB from a few hertz up).
  static constexpr double kPole[6] = {0.99886, 0.99332, 0.96900, 0.86650, 0.55000, -0.7616};
  static constexpr double kGain[6] = {0.0555179, 0.0750759, 0.1538520,
                                      0.3104856, 0.5329522, -0.0168980};
  double brown = 0;
  double pink[6] = {};
  double lastWhite = 0;
  std::vector<double> out(static_cast<size_t>(length));
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < length; ++i) {
      const double white = Uniform(table, static_cast<uint64_t>(i));
      double v = white;
      if (kind == NoiseKind::kBrown) {
        brown = leak * brown + white;
        v = brown;
      } else if (kind == NoiseKind::kPink) {
        v = 0.5362 * white + 0.115926 * lastWhite;
        for (int k = 0; k < 6; ++k) {
          pink[k] = kPole[k] * pink[k] + kGain[k] * white;
          v += pink[k];
        }
        lastWhite = white;
      }
      out[static_cast<size_t>(i)] = v;
    }
  }
  double mean = 0;
  for (const double v : out) mean += v;
  mean /= length;
  double power = 0;
  for (const double v : out) power += (v - mean) * (v - mean);
  const double scale = rms * (1 << NoiseBed::kFractionBits) / std::sqrt(power / length);
  std::vector<int16_t> loop(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    const double v = std::round((out[static_cast<size_t>(i)] - mean) * scale);
    loop[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(v, -15000.0, 15000.0));
  }
  return loop;
}

}  // namespace

NoiseBed::NoiseBed(NoiseKind kind, int32_t levelPercent) {
  // The two loops are independent and each carries half the power.
  const double rms = levelPercent / 100.0 * double{kSilence} * std::sqrt(0.5);
  a_ = Loop(kind, 1, kLengthA, rms);
  b_ = Loop(kind, 2, kLengthB, rms);
}

void NoiseBed::Mix(int64_t position, uint8_t* samples, int32_t count) const {
  Add<false>(position, samples, count);
}

void NoiseBed::Silence(int64_t position, uint8_t* out, int32_t count) const {
  Add<true>(position, out, count);
}

template <bool kOntoSilence>
void NoiseBed::Add(int64_t position, uint8_t* samples, int32_t count) const {
  auto i = static_cast<int32_t>(position % kLengthA);
  auto j = static_cast<int32_t>(position % kLengthB);
  constexpr int32_t kHalf = 1 << (kFractionBits - 1);
  while (count > 0) {
    // A run in which neither loop wraps.
    const int32_t run = std::min({count, kLengthA - i, kLengthB - j});
    const int16_t* a = a_.data() + i;
    const int16_t* b = b_.data() + j;
    // In 16 bits throughout (the tables leave room for it), so that the
    // compiler makes eight lanes of it.
    for (int32_t k = 0; k < run; ++k) {
      const auto noise =
          static_cast<int16_t>(static_cast<int16_t>(a[k] + b[k] + kHalf) >> kFractionBits);
      const int16_t under = kOntoSilence ? int16_t{kSilence} : int16_t{samples[k]};
      const auto sum = static_cast<int16_t>(under + noise);
      samples[k] = static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
    }
    samples += run;
    count -= run;
    i += run;
    j += run;
    if (i == kLengthA) i = 0;
    if (j == kLengthB) j = 0;
  }
}

}  // namespace velmora
