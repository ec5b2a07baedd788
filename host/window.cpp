// window.cpp -- the window host: SDL on the main thread, the program on the CPU thread.
//
// The threads meet in three places only, each a lock-free single-producer queue:
// the machine's key queue (main thread -> CPU thread: postKey, which also wakes a
// CPU thread asleep in the pacer), the frame triple buffer (CPU thread -> main
// thread, at each retrace start) and the audio sample queue (CPU thread -> SDL's
// audio thread). The CPU thread's end is an atomic flag. Only the main thread posts
// keys: the signal handler just sets a flag that the main loop reads.
#include "host/window.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "host/audio_queue.h"
#include "host/frames.h"
#include "host/media.h"
#include "host/resampler.h"
#include "host/run.h"
#include "host/scancodes.h"
#include "host/view.h"
#include "machine/pc.h"
#include "machine/wall_clock_pacer.h"
#include "platform/system.h"
#include "tools/image/png.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// After Esc was pressed for a close or a signal, the program has this long to end.
constexpr std::chrono::seconds kShutdownLimit{10};
// After a stop request, how long the CPU thread may take to reach an interrupt point.
constexpr std::chrono::seconds kStopLimit{2};
// While the program has not ended, the Esc held for it repeats as a held key does, so
// that an Esc the BIOS took before the program's keyboard handler was in place, or one
// the program missed, is not the last.
constexpr std::chrono::milliseconds kEscRepeat{500};
// Longest sleep of the main loop between looks at the frame buffer and the clock;
// at most this much is added to the display latency when vsync does not pace us.
constexpr int kPollMs = 2;

constexpr uint32_t kCardRateHz = 22222;  // what the card plays until it says otherwise

// Audio: what we ask the device for, and the queue's fill levels beyond its period.
constexpr int kWantedRateHz = 48000;
constexpr int kWantedPeriod = 512;             // samples per callback (10.7 ms at 48 kHz)
constexpr int kStartFillMs = 24;               // queued before playing, beyond one period:
                                               // one DSP block (16.65 ms) and some jitter
constexpr int kMaxFillMs = 40;                 // allowed beyond the start fill before trimming

constexpr int kMaxScreenshots = 10000;         // grotto-0000.png .. grotto-9999.png

volatile std::sig_atomic_t gSignal = 0;

extern "C" void OnQuitSignal(int signal) { gSignal = signal; }

// --- CPU thread side --------------------------------------------------------------------

class FrameFeed : public pc::FrameSink {
 public:
  explicit FrameFeed(FrameExchange& exchange) : exchange_(exchange) {}
  void frame(const pc::Frame& f) override {
    exchange_.back() = f;
    exchange_.publish();
  }

 private:
  FrameExchange& exchange_;
};

class SoundFeed : public pc::AudioSink {
 public:
  SoundFeed(AudioQueue& queue, uint32_t deviceRateHz) : queue_(queue), resampler_(kCardRateHz, deviceRateHz) {}
  void samples(pc::Nanos, uint32_t rateHz, const uint8_t* data, size_t count) override {
    if (rateHz == 0) return;
    if (rateHz != resampler_.inRate()) resampler_.setInRate(rateHz);
    buffer_.clear();
    resampler_.process(data, count, buffer_);
    queue_.push(buffer_.data(), buffer_.size());
  }

 private:
  AudioQueue& queue_;
  Resampler resampler_;
  std::vector<float> buffer_;
};

// --- Audio --------------------------------------------------------------------------------

struct Audio {
  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec obtained{};
  std::unique_ptr<AudioQueue> queue;  // set before the device is unpaused
};

void AudioCallback(void* user, Uint8* stream, int length) {
  auto* audio = static_cast<Audio*>(user);
  audio->queue->pull(reinterpret_cast<float*>(stream), static_cast<size_t>(length) / sizeof(float));
}

// Opens the default device as mono float at its own rate; false with the reason.
bool OpenAudio(Audio& audio, std::string& why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kWantedRateHz;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kWantedPeriod;
  want.callback = AudioCallback;
  want.userdata = &audio;
  audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &audio.obtained,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (audio.device == 0) {
    why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  size_t rate = static_cast<size_t>(audio.obtained.freq);
  size_t start = audio.obtained.samples + rate * kStartFillMs / 1000;
  audio.queue = std::make_unique<AudioQueue>(start, start + rate * kMaxFillMs / 1000);
  return true;
}

void CloseAudio(Audio& audio) {
  if (audio.device == 0) return;
  SDL_CloseAudioDevice(audio.device);
  audio.device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// --- The window ---------------------------------------------------------------------------

class Screen {
 public:
  ~Screen() {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    if (source_) SDL_DestroyTexture(source_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  bool open(std::string& error) {
    int scale = InitialScale();
    window_ = SDL_CreateWindow("grotto", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
      error = std::string("cannot draw in the window: ") + SDL_GetError();
      return false;
    }
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pc::Frame::kWidth,
                                pc::Frame::kHeight);
    if (!source_) {
      error = std::string("cannot make the frame texture: ") + SDL_GetError();
      return false;
    }
    usePrescale_ = SDL_RenderTargetSupported(renderer_);
    SDL_SetTextureScaleMode(source_, usePrescale_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    return true;
  }

  // Puts the frame's colours into the texture as ARGB; a text screen shows black.
  void show(const pc::Frame& f) {
    constexpr uint32_t kOpaque = 0xFF000000u;
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* c = f.palette[i];
      colour[i] = f.text ? kOpaque : kOpaque | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(source_, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < pc::Frame::kHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch);
      const uint8_t* in = f.pixels[y];
      for (int x = 0; x < pc::Frame::kWidth; ++x) row[x] = colour[in[x]];
    }
    SDL_UnlockTexture(source_);
  }

  void present() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    ViewRect v = Letterbox(w, h);
    SDL_Rect dst{v.x, v.y, v.w, v.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Texture* image = source_;
    if (usePrescale_ && preparePrescaled(PrescaleFor(v, pc::Frame::kWidth, pc::Frame::kHeight))) {
      SDL_SetRenderTarget(renderer_, prescaled_);
      SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      image = prescaled_;
    }
    SDL_RenderCopy(renderer_, image, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  void toggleFullscreen() {
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      std::fprintf(stderr, "grotto: fullscreen: %s\n", SDL_GetError());
    }
  }

 private:
  // The largest of 4x, 3x and 2x 320x240 that fits the screen with some room.
  static int InitialScale() {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
    for (int s = 4; s > 2; --s) {
      if (320 * s * 10 <= usable.w * 9 && 240 * s * 10 <= usable.h * 9) return s;
    }
    return 2;
  }

  bool preparePrescaled(Prescale p) {
    if (prescaled_ && p.x == prescale_.x && p.y == prescale_.y) return true;
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   pc::Frame::kWidth * p.x, pc::Frame::kHeight * p.y);
    if (!prescaled_) {  // too large for the renderer, say: scale smoothly in one step
      usePrescale_ = false;
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
      return false;
    }
    SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    prescale_ = p;
    return true;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;     // 320x400, the frame's colours
  SDL_Texture* prescaled_ = nullptr;  // the frame enlarged by prescale_, nearest neighbour
  Prescale prescale_;
  bool usePrescale_ = false;
};

// Saves `frame` as the first grotto-NNNN.png not yet in the current directory.
void SaveScreenshot(const pc::Frame& frame, int& next) {
  std::error_code ec;
  for (; next < kMaxScreenshots; ++next) {
    char name[32];
    std::snprintf(name, sizeof name, "grotto-%04d.png", next);
    if (std::filesystem::exists(name, ec) || ec) continue;
    std::vector<uint8_t> rgb = FrameRgb(frame);
    std::string error;
    if (image::WritePng(name, pc::Frame::kWidth, pc::Frame::kHeight, 3, rgb.data(), error)) {
      std::fprintf(stderr, "grotto: saved %s\n", name);
      ++next;
    } else {
      std::fprintf(stderr, "grotto: screenshot: %s\n", error.c_str());
    }
    return;
  }
  std::fprintf(stderr, "grotto: screenshot: grotto-0000.png to grotto-%04d.png all exist\n", kMaxScreenshots - 1);
}

// SIGINT and SIGTERM only set a flag that the main loop reads; while threads are
// started they are blocked, so that they reach the main thread alone.
class QuitSignals {
 public:
  QuitSignals() {
    gSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~QuitSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  static void block(bool on) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(on ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

}  // namespace

int RunWindow(const Options& options, DataFiles& files) {
  QuitSignals signals;
  QuitSignals::block(true);  // SDL's threads and the CPU thread inherit the mask
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    QuitSignals::block(false);
    std::fprintf(stderr, "grotto: cannot open a window: %s (grotto --headless runs without one)\n",
                 SDL_GetError());
    return 2;
  }
  // With no display SDL falls back to drawing nowhere; a person would see nothing.
  // Only an explicit SDL_VIDEODRIVER (tests use "dummy") may choose that.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && !SDL_getenv("SDL_VIDEODRIVER") &&
      (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    QuitSignals::block(false);
    SDL_Quit();
    std::fprintf(stderr, "grotto: no display to open a window on (is DISPLAY set?); grotto --headless runs without one\n");
    return 2;
  }
  int status = 2;
  {
    Screen screen;
    std::string error;
    if (!screen.open(error)) {
      QuitSignals::block(false);
      std::fprintf(stderr, "grotto: %s\n", error.c_str());
      SDL_Quit();
      return 2;
    }
    SDL_StopTextInput();  // scan codes only: no input method

    Audio audio;
    bool sound = false;
    if (!options.noSound) {
      std::string why;
      sound = OpenAudio(audio, why);
      if (!sound) std::fprintf(stderr, "grotto: no audio device (%s): the PC has no sound card\n", why.c_str());
    }

    pc::Machine::Config config;
    config.soundCard = sound;
    auto machine = std::make_unique<pc::Machine>(config);
    pc::WallClockPacer pacer;  // the machine's clock follows the wall clock
    machine->setPacer(&pacer);

    FrameExchange frames;
    FrameFeed frameFeed(frames);
    machine->vga().setSink(&frameFeed);
    std::optional<SoundFeed> soundFeed;
    if (sound && machine->dsp()) {
      soundFeed.emplace(*audio.queue, static_cast<uint32_t>(audio.obtained.freq));
      machine->dsp()->setSink(&*soundFeed);
    }

    // The CPU thread. `programStatus` is written before `ended` is set.
    std::atomic<bool> ended{false};
    int programStatus = 3;
    std::thread cpu([&] {
      platform::Attach(files.system(machine.get()));
      try {
        programStatus = RunProgram();
      } catch (const pc::Stopped&) {
        programStatus = 3;  // the main thread says why
      } catch (const pc::Fault& f) {
        std::fprintf(stderr, "grotto: machine fault: %s\n", f.what());
        programStatus = 3;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "grotto: %s\n", e.what());
        programStatus = 3;
      }
      platform::Detach();
      ended.store(true, std::memory_order_release);
    });
    if (sound) SDL_PauseAudioDevice(audio.device, 0);
    QuitSignals::block(false);

    HeldKeys held;
    std::vector<uint8_t> bytes;
    auto post = [&] {
      for (uint8_t b : bytes) machine->postKey(b);
      bytes.clear();
    };
    std::optional<Clock::time_point> quitAt, stopAt;
    Clock::time_point escSent;
    auto quit = [&] {  // Esc goes down and stays down: the program's own shutdown runs
      if (quitAt) return;
      machine->postKey(kScanEsc);
      quitAt = escSent = Clock::now();
    };
    int nextShot = 0;
    bool dirty = true;

    auto handle = [&](const SDL_Event& e) {
      switch (e.type) {
        case SDL_QUIT:
          quit();
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            quit();
          } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            held.releaseAll(bytes);
            post();
          } else {
            dirty = true;  // exposed, resized, restored ...
          }
          break;
        case SDL_KEYDOWN: {
          SDL_Scancode key = e.key.keysym.scancode;
          bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
          if (key == SDL_SCANCODE_F11 || (alt && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER))) {
            if (!e.key.repeat) screen.toggleFullscreen();
          } else if (key == SDL_SCANCODE_F12) {
            if (!e.key.repeat) SaveScreenshot(frames.front(), nextShot);
          } else {
            held.press(key, bytes);
            post();
          }
          break;
        }
        case SDL_KEYUP:
          held.release(e.key.keysym.scancode, bytes);
          post();
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
          screen.show(frames.front());
          dirty = true;
          break;
        default:
          break;
      }
    };

    while (!ended.load(std::memory_order_acquire)) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, kPollMs)) {
        do handle(e);
        while (SDL_PollEvent(&e));
      }
      if (gSignal != 0) quit();
      Clock::time_point now = Clock::now();
      if (quitAt && now - escSent >= kEscRepeat) {
        machine->postKey(kScanEsc);
        escSent = now;
      }
      if (quitAt && !stopAt && now - *quitAt >= kShutdownLimit) {
        std::fprintf(stderr, "grotto: the program did not end within %d s of Esc; stopping it\n",
                     static_cast<int>(kShutdownLimit.count()));
        machine->requestStop("no shutdown within 10 s of Esc");
        stopAt = now;
      }
      if (stopAt && now - *stopAt >= kStopLimit) {
        std::fprintf(stderr, "grotto: the program does not stop; leaving it\n");
        std::fflush(stdout);
        std::_Exit(3);
      }
      if (frames.acquire()) {
        screen.show(frames.front());
        dirty = true;
      }
      if (dirty) {
        screen.present();
        dirty = false;
      }
    }
    cpu.join();
    status = stopAt ? 3 : programStatus;
    CloseAudio(audio);
  }
  SDL_Quit();
  return status;
}

}  // namespace host
