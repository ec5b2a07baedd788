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
#include "host/window/output_level.h"

namespace host {

// The default output device, mono float at its own rate.
class AudioDevice {
 public:
  ~AudioDevice() { close(); }

  // Opens the device (it stays paused); false with the reason.
  bool open(std::string& why);
  // Starts the device, its level at `volume` (0..100) from the first sample.
  void start(int volume) {
    level_->start(volume);
    SDL_PauseAudioDevice(device_, 0);
  }
  void close();

  uint32_t rateHz() const { return static_cast<uint32_t>(obtained_.freq); }
  // Samples the device takes at a time.
  size_t period() const { return obtained_.samples; }
  AudioQueue& queue() { return *queue_; }
  // Any thread, once open.
  void setLevel(int volume, bool muted, bool paused) { level_->set(volume, muted, paused); }

 private:
  static void Callback(void* user, Uint8* stream, int length);

  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec obtained_{};
  std::unique_ptr<AudioQueue> queue_;  // made before the device is started
  std::unique_ptr<OutputLevel> level_;
};

}  // namespace host
