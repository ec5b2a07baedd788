// audio.h -- the window host's sound: the audio device (SDL), which takes the samples
// that the feed (host/session/sound_feed.h) brings to its queue at the device's rate.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/session/audio_queue.h"
#include "host/session/sound_feed.h"

namespace host {

// The default output device, mono float at its own rate.
class AudioDevice {
 public:
  ~AudioDevice() { close(); }

  // Opens the device (it stays paused); false with the reason.
  bool open(std::string& why);
  void start() { SDL_PauseAudioDevice(device_, 0); }
  void close();

  // The level the device plays at, 0..100 percent of the card's (read by the device's
  // thread at each period).
  void setVolume(int percent) { gain_.store(percent / 100.0f, std::memory_order_relaxed); }

  uint32_t rateHz() const { return static_cast<uint32_t>(obtained_.freq); }
  // Samples the device takes at a time.
  size_t period() const { return obtained_.samples; }
  AudioQueue& queue() { return *queue_; }

 private:
  static void Callback(void* user, Uint8* stream, int length);

  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec obtained_{};
  std::unique_ptr<AudioQueue> queue_;  // made before the device is started
  std::atomic<float> gain_{1.0f};
};

}  // namespace host
