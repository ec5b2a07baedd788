// render_compare.h -- two renders of one song set side by side: WAV files read as
// samples, 50 ms loudness envelopes and their correlation, and a tone's frequency.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tools_test {

// The mono samples of a PCM WAV file (8-bit unsigned or 16-bit), -1..1; empty when the
// file is not one.
inline std::vector<double> ReadWavSamples(const std::string& path, int* rate = nullptr) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{b[at + i]} << (8 * i);
    return v;
  };
  std::vector<double> out;
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return out;
  int channels = 1, bits = 8;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + at, b.begin() + at + 4);
    const size_t size = std::min<size_t>(le(at + 4, 4), b.size() - at - 8);
    if (id == "fmt ") {
      channels = static_cast<int>(le(at + 10, 2)), bits = static_cast<int>(le(at + 22, 2));
      if (rate) *rate = static_cast<int>(le(at + 12, 4));
    } else if (id == "data") {
      const size_t frame = size_t(channels) * bits / 8;
      for (size_t i = 0; i + frame <= size; i += frame) {
        const size_t p = at + 8 + i;
        out.push_back(bits == 8 ? (b[p] - 128) / 128.0 : static_cast<int16_t>(le(p, 2)) / 32768.0);
      }
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

// The root-mean-square of each whole window of `window` samples.
inline std::vector<double> Envelope(const std::vector<double>& x, size_t window) {
  std::vector<double> out;
  for (size_t at = 0; at + window <= x.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += x[i] * x[i];
    out.push_back(std::sqrt(sum / window));
  }
  return out;
}

// Pearson's correlation of the first min(a, b) values.
inline double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) ab += (a[i] - ma) * (b[i] - mb), aa += (a[i] - ma) * (a[i] - ma), bb += (b[i] - mb) * (b[i] - mb);
  return ab / std::sqrt(aa * bb + 1e-30);
}

// The frequency (Hz at `rate`) of the tone in x[from, from + span): its period is the
// first repetition, between 1/hiHz and 1/loHz and past the lags where the tone is still
// unlike itself, that is nearly as strong as the strongest; it is then measured over as
// many periods as fit half the span, refined between lags. 0 when there is no tone.
inline double ToneHz(const std::vector<double>& x, size_t from, size_t span, double rate, double loHz, double hiHz) {
  auto r = [&](size_t lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i + lag < from + span; ++i) xy += x[i] * x[i + lag], xx += x[i] * x[i], yy += x[i + lag] * x[i + lag];
    return xy / std::sqrt(xx * yy + 1e-30);
  };
  auto refine = [&](size_t best) {
    const double a = r(best - 1), b = r(best), c = r(best + 1), d = a - 2 * b + c;
    return d < 0 ? best + std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : double(best);
  };
  const size_t lo = std::max<size_t>(2, static_cast<size_t>(rate / hiHz)), hi = static_cast<size_t>(rate / loHz) + 1;
  std::vector<double> values(hi + 2);
  for (size_t lag = 1; lag <= hi + 1; ++lag) values[lag] = r(lag);
  size_t unlike = 1;  // the first lag where the tone no longer resembles itself
  while (unlike <= hi && values[unlike] > 0) ++unlike;
  double strongest = 0;
  for (size_t lag = std::max(lo, unlike); lag <= hi; ++lag) strongest = std::max(strongest, values[lag]);
  size_t period = 0;
  for (size_t lag = std::max(lo, unlike); lag <= hi && !period; ++lag)
    if (values[lag] >= 0.9 * strongest && values[lag] >= values[lag - 1] && values[lag] >= values[lag + 1]) period = lag;
  if (!period || strongest <= 0) return 0;
  // Ever longer runs of periods, each searched around the last estimate: a staircase of
  // repeated bytes repeats only nearly at a single period.
  double estimate = refine(period);
  for (double periods : {8.0, std::floor(span / 2.0 / estimate)}) {
    if (periods * estimate > span / 2.0) continue;
    const size_t around = static_cast<size_t>(std::lround(estimate * periods)), reach = static_cast<size_t>(estimate / 3);
    size_t best = around;
    double value = -2;
    for (size_t lag = around - reach; lag <= around + reach; ++lag)
      if (double v = r(lag); v > value) value = v, best = lag;
    estimate = refine(best) / periods;
  }
  return rate / estimate;
}

}  // namespace tools_test
