// web.cpp -- the browser host: the program on the page's main thread, yielding to the browser.
//
// The machine runs on its own clock, as in the headless host. In real time the web
// host is the machine's pacer: where the idle path would jump ahead of the page's
// clock (performance.now), it yields to the browser (Asyncify unwinds the whole call
// stack, program included) until the next animation frame, and presents the latest
// frame scanned out before it does. Falling far behind (a hidden tab, a debugger)
// moves the pacing on instead of racing. In virtual time (?ticks=N&shot=T) nothing
// waits for the wall clock: the run is the headless host's, byte for byte.
//
// The page (host/web/page.js) owns the DOM, Web Audio and the files; this file owns
// the machine. Each flight runs in a fresh instance of the module, so the program
// starts with its static storage zero, as it would on a freshly booted PC.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/session/audio_queue.h"
#include "host/session/program_facts.h"
#include "host/session/scancodes.h"
#include "host/session/session.h"
#include "host/session/sound_feed.h"
#include "machine/pc.h"
#include "platform/system.h"
#include "tools/mkfont/cli.h"
#include "tools/mkscene/cli.h"

// The page's side (host/web/page.js), reached through Module.grottoPage.
EM_JS(void, JsPresent, (const uint8_t* rgba, int width, int height, int graphics), {
  Module.grottoPage.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, graphics != 0);
});
EM_JS(void, JsShot, (const uint8_t* rgba, int width, int height), {
  Module.grottoPage.shot(HEAPU8.slice(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, JsConsole, (const char* text, int length), {
  Module.grottoPage.console(UTF8ToString(text, length));
});
EM_JS(void, JsStats, (double busyMsPerFrame, int framesShown, int audioQueued, int audioUnderruns), {
  Module.grottoPage.stats(busyMsPerFrame, framesShown, audioQueued, audioUnderruns);
});
// Gives the browser the main thread until the next animation frame (real time) or the
// next turn of its event loop (virtual time). An Asyncify import: the stack unwinds.
EM_JS(void, JsYield, (int untilAnimationFrame), {
  Asyncify.handleSleep(function(wakeUp) { Module.grottoPage.yield(untilAnimationFrame, wakeUp); });
});

namespace host {
namespace {

// Behind the page's clock by more than this, the pacing starts again from now.
constexpr double kMaxLagMs = 250;
// Virtual time: at most this much wall time between two yields, so the page stays alive.
constexpr double kVirtualSliceMs = 50;

// The audio queue's depth beyond the script processor's period: it starts playing at
// kStartFillMs (a DMA block of 16.65 ms and the main thread's jitter), and drops its
// oldest samples beyond kMaxFillMs more.
constexpr int kStartFillMs = 24;
constexpr int kMaxFillMs = 40;

// The page's audio output, from the first gesture on: the card's bytes resampled into
// the queue that the page's audio callback pulls from, by the window host's feed, which
// trims its rate to hold the queue at its start fill.
struct AudioOut {
  AudioOut(uint32_t rateHz, size_t periodSamples)
      : queue(periodSamples + rateHz * kStartFillMs / 1000, periodSamples + rateHz * (kStartFillMs + kMaxFillMs) / 1000),
        feed(queue, rateHz) {}
  AudioQueue queue;
  SoundFeed feed;  // after the queue it feeds
};

// The state of the flight running in this instance, and the machine's pacer.
class Flight : public pc::FrameSink, public pc::AudioSink, public platform::ConsoleSink, public pc::Pacer {
 public:
  using Time = HeldKeys::Time;

  Flight(bool soundCard, bool realTime) : realTime_(realTime), session_(SetupFor(soundCard)) {
    rgba_.resize(static_cast<size_t>(pc::Frame::kWidth) * pc::Frame::kHeight * 4);
    startMs_ = emscripten_get_now();
    resumedMs_ = startMs_;
    statsMs_ = startMs_;
  }

  Session& session() { return session_; }

  // --- From the machine ---------------------------------------------------------------

  void frame(const pc::Frame&) override { fresh_ = true; }

  void samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) override {
    if (audio_) audio_->feed.samples(time, period, data, count);
  }

  void write(const char* text, size_t length) override { JsConsole(text, static_cast<int>(length)); }

  // The idle path has nothing to do before machine time `until`. Real time: yield to
  // the browser while `until` is ahead of the page's clock, one animation frame at a
  // time, returning after each with the machine time the page's clock has reached.
  // Virtual time: the jump is immediate; now and then the browser gets a turn.
  pc::Nanos idle(pc::Nanos now, pc::Nanos until) override {
    sendDueBreaks();
    if (!realTime_) {
      if (emscripten_get_now() - resumedMs_ >= kVirtualSliceMs) yield(false);
      return until;
    }
    double page = emscripten_get_now();
    if (page - dueMs(now) > kMaxLagMs) startMs_ = page - static_cast<double>(now) / 1e6;  // pace from here on
    if (page >= dueMs(until)) return until;
    yield(true);
    page = emscripten_get_now();
    if (page >= dueMs(until)) return until;
    const double reached = std::max(0.0, (page - startMs_) * 1e6);
    return std::clamp(static_cast<pc::Nanos>(reached), now, until);
  }
  // Keys and stops from the page arrive while idle() is yielded to the browser, and
  // idle() returns after every yield: there is nothing to wake.
  void wake() override {}

  // --- From the page -------------------------------------------------------------------

  void key(int scancode, bool down) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return;
    bytes_.clear();
    if (down) {
      held_.press(static_cast<SDL_Scancode>(scancode), Now(), bytes_);
    } else {
      held_.release(static_cast<SDL_Scancode>(scancode), Now(), bytes_);
    }
    post();
  }
  void releaseAll() {
    bytes_.clear();
    held_.releaseAll(Now(), bytes_);
    post();
  }
  void pressEsc() { session_.end(); }
  void stop() { session_.stop(); }
  void openAudio(uint32_t rateHz, size_t periodSamples) { audio_.emplace(rateHz, periodSamples); }
  void pullAudio(float* out, size_t count) {
    if (audio_) {
      audio_->queue.pull(out, count);
    } else {
      std::fill(out, out + count, 0.0f);
    }
  }

  // The frame shown now, as the page's RGBA.
  const uint8_t* rgba(const pc::Frame& f) {
    uint8_t* out = rgba_.data();
    for (int y = 0; y < pc::Frame::kHeight; ++y) {
      for (int x = 0; x < pc::Frame::kWidth; ++x) {
        const uint8_t* c = f.text ? kBlack : f.rgb(x, y);
        *out++ = c[0];
        *out++ = c[1];
        *out++ = c[2];
        *out++ = 0xFF;
      }
    }
    return rgba_.data();
  }

  void present() {
    if (!fresh_) return;
    fresh_ = false;
    ++framesShown_;
    const pc::Frame& f = session_.machine().vga().lastFrame();
    JsPresent(rgba(f), pc::Frame::kWidth, pc::Frame::kHeight, f.text ? 0 : 1);
  }

 private:
  static constexpr uint8_t kBlack[3] = {0, 0, 0};

  // The session's setup: this is its pacer, its sinks and its console.
  Session::Setup SetupFor(bool soundCard) {
    Session::Setup setup;
    setup.soundCard = soundCard;
    setup.pacer = this;
    setup.frames = this;
    setup.sound = this;
    setup.say = [this](const std::string& line) {
      const std::string text = "grotto: " + line + "\n";
      write(text.data(), text.size());
    };
    return setup;
  }
  static Time Now() { return std::chrono::steady_clock::now(); }
  double dueMs(pc::Nanos t) const { return startMs_ + static_cast<double>(t) / 1e6; }

  void post() {
    for (uint8_t b : bytes_) session_.key(b);
  }
  // A tap's break, held back until a tick after its make (HeldKeys), goes out on time.
  void sendDueBreaks() {
    if (!held_.nextDue()) return;
    bytes_.clear();
    held_.due(Now(), bytes_);
    post();
  }

  void yield(bool untilAnimationFrame) {
    present();
    const double before = emscripten_get_now();
    busyMs_ += before - resumedMs_;
    if (before - statsMs_ >= 1000) {
      int shown = framesShown_ - framesAtStats_;
      JsStats(shown > 0 ? busyMs_ / shown : 0.0, shown, audio_ ? static_cast<int>(audio_->queue.fill()) : -1,
              audio_ ? static_cast<int>(audio_->queue.underruns()) : 0);
      statsMs_ = before;
      framesAtStats_ = framesShown_;
      busyMs_ = 0;
    }
    JsYield(untilAnimationFrame ? 1 : 0);
    resumedMs_ = emscripten_get_now();
  }

  bool realTime_;
  Session session_;  // after what its setup names
  double startMs_;          // page time at which machine time 0 is due
  double resumedMs_;        // when the machine got the main thread back
  double busyMs_ = 0;       // machine's main-thread time since the last stats
  double statsMs_;
  int framesShown_ = 0;
  int framesAtStats_ = 0;
  bool fresh_ = false;      // a frame was scanned out since the last present
  HeldKeys held_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> rgba_;
  std::optional<AudioOut> audio_;
};

Flight* gFlight = nullptr;
std::string gToolMessages;

// Runs a data tool's command line, keeping what it reports for grotto_tool_messages.
template <typename Tool>
int RunTool(Tool tool, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = tool(args, out, err);
  gToolMessages += err.str();
  return status;
}

// The font is coloured from the scene's palette: made after every new scene.
int MakeFont(const std::string& dir) {
  return RunTool(mkfont::RunMkfont, {"--out", dir, "--palette", dir + "/scene1.rgb"});
}

}  // namespace
}  // namespace host

extern "C" {

// Runs the program until it ends and returns its exit status. It finds its files in
// `directory`, and those missing there in `defaults` (as a mod's over a game's). In real
// time (ticks < 0), or in virtual time until tick `ticks`, handing the frame at tick
// `shot` (if >= 0) to the page. 3 when the machine faulted; -1 when the page stopped
// the flight (grotto_stop).
EMSCRIPTEN_KEEPALIVE int grotto_run(const char* directory, const char* defaults, int ticks, int shot, int soundCard) {
  using namespace host;
  Flight flight(soundCard != 0, ticks < 0);
  Session& session = flight.session();
  pc::Machine& machine = session.machine();
  if (shot >= 0) {
    session.script().at(TickTime(static_cast<uint64_t>(shot)), [&flight, &machine] {
      JsShot(flight.rgba(machine.vga().lastFrame()), pc::Frame::kWidth, pc::Frame::kHeight);
    });
  }
  if (ticks >= 0) session.endAt(TickTime(static_cast<uint64_t>(ticks)));

  gFlight = &flight;
  platform::System system;
  system.machine = &machine;
  system.dataPath = {directory};
  if (std::string(defaults) != directory) system.dataPath.push_back(defaults);
  system.console = &flight;
  int status = session.run(system);
  flight.present();
  gFlight = nullptr;
  return status;
}

// A key of the page's keyboard, by its USB usage (which is SDL's scancode).
EMSCRIPTEN_KEEPALIVE void grotto_key(int scancode, int down) {
  if (host::gFlight) host::gFlight->key(scancode, down != 0);
}
// The page lost the focus: every held key goes up.
EMSCRIPTEN_KEEPALIVE void grotto_release_keys() {
  if (host::gFlight) host::gFlight->releaseAll();
}
// Ends the flight at the program's next interrupt point (grotto_run returns -1).
EMSCRIPTEN_KEEPALIVE void grotto_stop() {
  if (host::gFlight) host::gFlight->stop();
}

EMSCRIPTEN_KEEPALIVE void grotto_audio_open(int rateHz, int periodSamples) {
  if (host::gFlight) host::gFlight->openAudio(static_cast<uint32_t>(rateHz), static_cast<size_t>(periodSamples));
}
EMSCRIPTEN_KEEPALIVE void grotto_audio_pull(float* out, int count) {
  if (host::gFlight) {
    host::gFlight->pullAudio(out, static_cast<size_t>(count));
  } else {
    std::fill(out, out + count, 0.0f);
  }
}

// The procedural cave of `seed` into `out`, with the font coloured for it (the music
// comes from the default data). 0 on success; the tools' messages in
// grotto_tool_messages.
EMSCRIPTEN_KEEPALIVE int grotto_make_cave(unsigned seed, const char* out) {
  host::gToolMessages.clear();
  int status = host::RunTool(mkscene::RunMkscene, {"--seed", std::to_string(seed), "--out", out});
  return status != 0 ? status : host::MakeFont(out);
}

// A cave imported from a height PNG and a colour PNG, as grotto-mkscene does.
EMSCRIPTEN_KEEPALIVE int grotto_import_cave(const char* height, const char* colour, const char* out) {
  host::gToolMessages.clear();
  int status =
      host::RunTool(mkscene::RunMkscene, {"--floor-height", height, "--floor-colour", colour, "--out", out});
  return status != 0 ? status : host::MakeFont(out);
}

EMSCRIPTEN_KEEPALIVE const char* grotto_tool_messages() { return host::gToolMessages.c_str(); }

}  // extern "C"
