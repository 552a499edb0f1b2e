// The bed of noise: what a render with it adds to the render without (the
// noise itself) falls 6 dB per octave for brown, 3 dB for pink and not at
// all for white, over the octaves where each stands above the 8-bit step's
// own noise at the default level; its RMS is the level asked for; and the
// night without it is the night as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "tools/render/night_render.h"

namespace velmora {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Healing(NoiseChoice noise, int32_t seconds) {
  struct Collect final : render::SampleSink {
    Bytes all;
    bool Write(const uint8_t* s, size_t n) override {
      all.insert(all.end(), s, s + n);
      return true;
    }
  } sink;
  render::RenderRequest r;
  r.words = {"m1"};
  r.atSeconds = 1127952000;
  r.mode = render::RenderMode::kHealingOnly;
  r.healingSeconds = seconds;
  r.noise = noise;
  render::RenderNight(r, sink);
  return sink.all;
}

void Fft(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step =
        std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = x[i + k];
        const std::complex<double> v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
}

// The power of `signal` per octave band from `low` Hz (Welch's average of
// Hann-windowed segments), in dB, one entry per octave up to `high`.
std::vector<double> OctaveBands(const std::vector<double>& signal, double low, double high) {
  constexpr size_t kSegment = 8192;
  std::vector<double> psd(kSegment / 2);
  for (size_t at = 0; at + kSegment <= signal.size(); at += kSegment / 2) {
    std::vector<std::complex<double>> x(kSegment);
    for (size_t i = 0; i < kSegment; ++i) {
      x[i] = signal[at + i] *
             (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kSegment));
    }
    Fft(x);
    for (size_t i = 0; i < psd.size(); ++i) psd[i] += std::norm(x[i]);
  }
  std::vector<double> bands;
  const double hzPerBin = static_cast<double>(kSampleRate) / kSegment;
  for (double f = low; f * 2 <= high * 1.001; f *= 2) {
    double power = 0;
    int bins = 0;
    for (auto i = static_cast<size_t>(std::ceil(f / hzPerBin));
         static_cast<double>(i) * hzPerBin < 2 * f; ++i, ++bins) {
      power += psd[i];
    }
    bands.push_back(10 * std::log10(power / bins));  // per hertz: the slope of the density
  }
  return bands;
}

TEST(NoiseBed, EachColourFallsByItsSlopeAndStandsAtItsLevel) {
  struct Case {
    const char* name;
    NoiseKind kind;
    double slopeDb;  // per octave
    double highHz;   // the octaves tested: from 50 Hz to here
  };
  constexpr int32_t kSeconds = 40;
  const Bytes plain = Healing({}, kSeconds);
  for (const Case& c :
       {Case{"brown", NoiseKind::kBrown, -6.02, 1000}, Case{"pink", NoiseKind::kPink, -3.01, 4000},
        Case{"white", NoiseKind::kWhite, 0, 8000}}) {
    const Bytes noisy = Healing({c.kind, kDefaultNoiseLevel}, kSeconds);
    ASSERT_EQ(noisy.size(), plain.size()) << c.name;
    std::vector<double> noise(plain.size());
    double power = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      noise[i] = static_cast<double>(noisy[i]) - static_cast<double>(plain[i]);
      power += noise[i] * noise[i];
    }
    const double rms = std::sqrt(power / static_cast<double>(noise.size()));
    EXPECT_NEAR(rms / 128 * 100, kDefaultNoiseLevel, 0.1 * kDefaultNoiseLevel) << c.name;
    const std::vector<double> bands = OctaveBands(noise, 50, c.highHz);
    std::printf("%s at %d %%: RMS %.2f steps; dB per octave from 50 Hz:", c.name,
                kDefaultNoiseLevel, rms);
    for (size_t i = 1; i < bands.size(); ++i) std::printf(" %+.2f", bands[i] - bands[i - 1]);
    std::printf("\n");
    for (size_t i = 1; i < bands.size(); ++i) {
      EXPECT_NEAR(bands[i] - bands[i - 1], c.slopeDb, 1.5)
          << c.name << ": the octave from " << 50 * (1 << i) << " Hz";
    }
  }
}

}  // namespace
}  // namespace velmora
