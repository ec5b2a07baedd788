// sound_feed.cpp -- the feed: the card's bytes resampled into the queue, its rate trimmed to hold the depth.
#include "host/session/sound_feed.h"

#include <algorithm>

#include "host/session/program_facts.h"

namespace host {

namespace {

// The control: the trim is kGain * error + kGain^2 / 4 * integral (critically damped,
// settling in about 4 / kGain s), error in seconds of depth, at most kMaxTrim.
constexpr double kGain = 0.5;             // per second
constexpr double kIntegralGain = kGain * kGain / 4;
constexpr double kMaxTrim = 0.05;
constexpr double kSmoothingSeconds = 0.5;  // over the saw-tooth of blocks and periods

}  // namespace

SoundFeed::SoundFeed(AudioQueue& queue, uint32_t deviceRateHz)
    // The card's rate until its first block says otherwise.
    : queue_(queue), resampler_(kCardRateHz, deviceRateHz), deviceRate_(deviceRateHz), target_(queue.startFill()) {}

void SoundFeed::samples(pc::Nanos, pc::Nanos period, const uint8_t* data, size_t count) {
  const uint32_t rateHz = pc::RateHz(period);
  if (rateHz == 0) return;
  if (rateHz != resampler_.inRate()) resampler_.setInRate(rateHz);
  const size_t depth = queue_.fill();
  if (!settled_ && queue_.started()) {
    settled_ = true;
    smoothed_ = static_cast<double>(depth);
  }
  if (settled_) {
    const double dt = static_cast<double>(count) / rateHz;
    smoothed_ += (static_cast<double>(depth) - smoothed_) * std::min(1.0, dt / kSmoothingSeconds);
    const double error = (smoothed_ - static_cast<double>(target_)) / deviceRate_;
    const double bound = kMaxTrim / kIntegralGain;
    integral_ = std::clamp(integral_ + error * dt, -bound, bound);
    const double trim = std::clamp(kGain * error + kIntegralGain * integral_, -kMaxTrim, kMaxTrim);
    resampler_.setTrim(trim);
    trimNow_.store(trim, std::memory_order_relaxed);
  }
  sumDepth_.fetch_add(depth, std::memory_order_relaxed);
  blocks_.fetch_add(1, std::memory_order_relaxed);
  if (depth < minDepth_.load(std::memory_order_relaxed)) minDepth_.store(depth, std::memory_order_relaxed);
  if (depth > maxDepth_.load(std::memory_order_relaxed)) maxDepth_.store(depth, std::memory_order_relaxed);

  buffer_.clear();
  resampler_.process(data, count, buffer_);
  queue_.push(buffer_.data(), buffer_.size());
}

QueueReport SoundFeed::report() {
  QueueReport r;
  const double ms = 1000.0 / deviceRate_;
  uint64_t blocks = blocks_.exchange(0, std::memory_order_relaxed);
  uint64_t sum = sumDepth_.exchange(0, std::memory_order_relaxed);
  size_t lo = minDepth_.exchange(SIZE_MAX, std::memory_order_relaxed);
  size_t hi = maxDepth_.exchange(0, std::memory_order_relaxed);
  if (blocks > 0) {
    r.meanMs = static_cast<double>(sum) / static_cast<double>(blocks) * ms;
    r.minMs = static_cast<double>(lo) * ms;
    r.maxMs = static_cast<double>(hi) * ms;
  }
  r.trim = trimNow_.load(std::memory_order_relaxed);
  r.underruns = queue_.underruns();
  r.dropped = queue_.dropped();
  return r;
}

}  // namespace host
