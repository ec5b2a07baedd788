// sound_feed.h -- the feed that brings the sound card's bytes to an audio queue at its
// device's rate, shared by the window host and the web host.
//
// The card's bytes come on the CPU thread, a DMA block at a time, stamped with the
// machine time they were played at; the device takes samples on a thread of its own
// (SDL's audio thread; the page's audio callback in the browser), a period at a time, on
// a clock of its own. Between them sits the AudioQueue. The
// feed keeps the queue at its target depth: it trims the resampler's ratio by a small
// fraction (a proportional and an integral term on the queue's smoothed depth), so
// that a device whose clock runs apart from the machine's neither runs dry nor builds
// up delay, however long the run. A real device's clock is off by parts per million;
// the trim goes up to 5% for the devices that pace themselves by sleeping (SDL's
// dummy and disk drivers run a percent or two slow).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/media/resampler.h"
#include "host/session/audio_queue.h"
#include "machine/frame.h"

namespace host {

// The queue's depth over a stretch of the run, for --stats.
struct QueueReport {
  double meanMs = 0, minMs = 0, maxMs = 0;  // depth seen at each block
  double trim = 0;                           // the resampler's trim at the end
  uint64_t underruns = 0, dropped = 0;       // since the start of the run
};

class SoundFeed : public pc::AudioSink {
 public:
  // Feeds `queue`, which a device takes at `deviceRateHz`.
  SoundFeed(AudioQueue& queue, uint32_t deviceRateHz);

  // CPU thread: the card's bytes.
  void samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) override;

  // Any thread: the depth since the last report; starts the next stretch.
  QueueReport report();

  // The depth the feed holds the queue at, in samples, seen before each block is
  // queued (the lowest point of its saw-tooth).
  size_t target() const { return target_; }

 private:
  AudioQueue& queue_;
  Resampler resampler_;
  std::vector<float> buffer_;
  const double deviceRate_;
  const size_t target_;
  bool settled_ = false;  // the device has begun to play: the control runs
  double smoothed_ = 0;   // depth, samples, low-passed over about half a second
  double integral_ = 0;   // depth error integrated, sample-seconds

  // The report's stretch, written on the CPU thread.
  std::atomic<uint64_t> sumDepth_{0}, blocks_{0};
  std::atomic<size_t> minDepth_{SIZE_MAX}, maxDepth_{0};
  std::atomic<double> trimNow_{0};
};

}  // namespace host
