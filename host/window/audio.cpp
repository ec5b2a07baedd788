// audio.cpp -- the audio device: SDL's output, pulling from the feed's queue.
#include "host/window/audio.h"

namespace host {

namespace {

// What we ask the device for: 512 samples at 32 kHz are 16 ms, a power of two (SDL
// wants one) and a whole number of milliseconds (the drivers that pace themselves by
// sleeping, SDL's dummy and disk, sleep whole milliseconds). 32 kHz holds all of the
// card's 22222 Hz.
constexpr int kWantedRateHz = 32000;
constexpr int kWantedPeriod = 512;
// The queue's depth before each block, beyond one period: room for the jitter of the
// two threads. The queue starts playing (again) at that depth and drops its oldest
// samples beyond kTrimMs more (a stall of the device).
constexpr int kTargetMs = 16;
constexpr int kTrimMs = 100;

}  // namespace

bool AudioDevice::open(std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kWantedRateHz;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kWantedPeriod;
  want.callback = Callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &obtained_,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  size_t rate = rateHz();
  size_t target = obtained_.samples + rate * kTargetMs / 1000;
  queue_ = std::make_unique<AudioQueue>(target, target + rate * kTrimMs / 1000);
  return true;
}

void AudioDevice::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::Callback(void* user, Uint8* stream, int length) {
  auto* self = static_cast<AudioDevice*>(user);
  float* samples = reinterpret_cast<float*>(stream);
  const size_t count = static_cast<size_t>(length) / sizeof(float);
  self->queue_->pull(samples, count);
  const float gain = self->gain_.load(std::memory_order_relaxed);
  if (gain != 1.0f) {
    for (size_t i = 0; i < count; ++i) samples[i] *= gain;
  }
}

}  // namespace host
