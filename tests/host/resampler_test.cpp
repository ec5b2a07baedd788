// resampler_test.cpp -- the card's 22222 Hz bytes at the device's rate: length, level
// and frequency survive, in one call or in bursts.
#include "host/media/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kCard = 22222;
constexpr uint32_t kDeviceRates[] = {48000, 44100};

std::vector<uint8_t> Sine(double hz, double amplitude, size_t count) {
  std::vector<uint8_t> v(count);
  for (size_t i = 0; i < count; ++i) {
    v[i] = static_cast<uint8_t>(std::lround(128 + amplitude * std::sin(2 * M_PI * hz * i / kCard)));
  }
  return v;
}

// The output's frequency from its rising zero crossings, linearly interpolated.
double Frequency(const std::vector<float>& y, uint32_t rate, size_t skip) {
  double first = -1, last = -1;
  int cycles = -1;
  for (size_t i = skip + 1; i < y.size(); ++i) {
    if (y[i - 1] < 0 && y[i] >= 0) {
      double at = (i - 1) + y[i - 1] / (y[i - 1] - y[i]);
      if (first < 0) first = at;
      last = at;
      ++cycles;
    }
  }
  if (cycles <= 0) return 0;
  return cycles * rate / (last - first);
}

TEST(Resampler, OutputLengthIsExactInOneCallOrInBursts) {
  for (uint32_t rate : kDeviceRates) {
    SCOPED_TRACE(rate);
    std::vector<uint8_t> in(22222 * 3 + 17, 128);
    host::Resampler whole(kCard, rate);
    std::vector<float> a;
    whole.process(in.data(), in.size(), a);

    // The card's own bursts (one DMA block of 370 bytes at a time) and odd sizes.
    host::Resampler bursts(kCard, rate);
    std::vector<float> b;
    size_t sizes[] = {370, 1, 369, 2, 740, 7};
    size_t done = 0;
    for (int i = 0; done < in.size(); ++i) {
      size_t n = std::min(sizes[i % 6], in.size() - done);
      bursts.process(in.data() + done, n, b);
      done += n;
    }
    uint64_t expected = (static_cast<uint64_t>(in.size()) * rate + kCard - 1) / kCard;
    EXPECT_EQ(a.size(), expected);
    EXPECT_EQ(b.size(), expected);
    EXPECT_EQ(a, b);  // the same stream whatever the burst sizes
  }
}

TEST(Resampler, ConstantLevelStaysExactly) {
  for (uint32_t rate : kDeviceRates) {
    for (int level : {0, 64, 128, 200, 255}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, level " << level);
      host::Resampler r(kCard, rate);
      std::vector<uint8_t> in(1000, static_cast<uint8_t>(level));
      std::vector<float> out;
      r.process(in.data(), in.size(), out);
      float want = (level - 128) / 128.0f;
      // The first outputs still interpolate from the silence before the stream.
      for (size_t i = 10; i < out.size(); ++i) ASSERT_NEAR(out[i], want, 1e-6) << "sample " << i;
      for (size_t i = 0; i < out.size(); ++i) ASSERT_LE(std::fabs(out[i]), 1.0f);
    }
  }
}

TEST(Resampler, SineKeepsItsFrequencyAndAmplitude) {
  for (uint32_t rate : kDeviceRates) {
    for (double hz : {440.0, 1000.0, 3000.0, 7000.0}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz out, " << hz << " Hz tone");
      host::Resampler r(kCard, rate);
      std::vector<uint8_t> in = Sine(hz, 100, kCard * 2);
      std::vector<float> out;
      r.process(in.data(), in.size(), out);
      EXPECT_NEAR(Frequency(out, rate, 100), hz, hz * 1e-4);
      float peak = 0;
      for (size_t i = 100; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
      EXPECT_NEAR(peak, 100 / 128.0, hz < 5000 ? 0.03 : 0.1);
    }
  }
}

TEST(Resampler, RateChangeGoesOnWithoutAJump) {
  host::Resampler r(kCard, 48000);
  std::vector<uint8_t> in(2000, 192);
  std::vector<float> out;
  r.process(in.data(), in.size(), out);
  size_t before = out.size();
  r.setInRate(11111);
  r.process(in.data(), in.size(), out);
  // Half the input rate: twice as many outputs per byte, all at the same level.
  EXPECT_NEAR(static_cast<double>(out.size() - before), 2000.0 * 48000 / 11111, 2.0);
  for (size_t i = 10; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.5f, 1e-6);
}

// A trim changes the number of outputs per input by that fraction, and a sine keeps
// its level and shifts its pitch by no more than the trim.
TEST(Resampler, TrimChangesTheOutputCountByItsFraction) {
  for (double trim : {0.01, -0.01, 0.0005, -0.0005}) {
    SCOPED_TRACE(trim);
    host::Resampler plain(kCard, 48000), trimmed(kCard, 48000);
    trimmed.setTrim(trim);
    std::vector<uint8_t> in = Sine(1000, 100, kCard * 4);
    std::vector<float> a, b;
    plain.process(in.data(), in.size(), a);
    trimmed.process(in.data(), in.size(), b);
    double ratio = static_cast<double>(a.size()) / static_cast<double>(b.size());
    EXPECT_NEAR(ratio, 1 + trim, 1e-5);
    EXPECT_NEAR(Frequency(b, 48000, 100), 1000.0 * (1 + trim), 1000.0 * 1e-4);
  }
  host::Resampler r(kCard, 48000);
  r.setTrim(5.0);
  EXPECT_DOUBLE_EQ(r.trim(), 0.1);  // kept within its range
}

}  // namespace
