// window.cpp -- the window session: SDL on the main thread, the program on the CPU
// thread, signals on a thread of their own, and how a session ends.
//
// The CPU thread runs the session (host/session/session.h) paced to the wall clock: it
// sleeps in the pacer whenever the program waits. The threads meet in a few places
// only: the machine's key queue (main thread -> CPU thread: Session::key and
// Session::end, which also wake the pacer), the frame triple
// buffer (CPU thread -> main thread, with one SDL user event per new frame, so the
// main thread sleeps until there is something to do), the audio
// queue (CPU thread -> SDL's audio thread), and SDL's event queue (the signal thread
// and the CPU thread's end -> main thread). Only the main thread posts keys.
//
// Ends: Esc in the program; closing the window, SIGINT, SIGTERM and SIGHUP press and
// hold Esc (Session::end) so that the program's own shutdown runs; so does a display
// that goes away under SDL (SDL_QUIT, as a Wayland compositor's end gives) and, on X
// (x11.h), a window destroyed from outside (its next X error, or its DestroyNotify). An
// X connection that breaks (the client killed, the server gone) cannot come back: the
// program's shutdown then runs without a picture, from inside Xlib's error exit, and
// the process ends with the program's status there. The session stops a program that
// has not ended kShutdownLimit of machine time after Esc; one that passes no machine
// time at all is left kGiveUpAfter of wall time after Esc.
#include "host/window/window.h"

#include <SDL.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/session/input_map.h"
#include "host/session/program_facts.h"
#include "host/session/session.h"
#include "host/window/audio.h"
#include "host/window/frames.h"
#include "host/window/gamepads.h"
#include "host/window/overlay.h"
#include "host/window/quiet_stderr.h"
#include "host/window/screen.h"
#include "host/window/sdl_error.h"
#include "host/window/session_recorder.h"
#include "host/window/signals.h"
#include "machine/pc.h"
#include "machine/wall_clock_pacer.h"
#if GROTTO_X11
#include "host/window/x11.h"
#endif

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// After Esc was pressed for a close or a signal: the wall time after which a program
// that has not ended (the session's limit is in machine time, which a program stuck
// outside the machine does not pass) is left.
constexpr auto kGiveUpAfter = std::chrono::nanoseconds(Session::kShutdownLimit) + std::chrono::seconds(5);
// --stats: how often the frames shown and the audio queue's depth are reported.
constexpr std::chrono::seconds kStatsEvery{10};
// How long a message stays over the picture.
constexpr std::chrono::seconds kNoticeShown{2};
// What the volume keys change the volume by, in its steps of 0..100.
constexpr int kVolumeStep = 10;

// --verbose: the session's milestones, in ms since RunWindow began.
Clock::time_point gStart;
bool gVerbose = false;
void Milestone(const char* what) {
  if (!gVerbose) return;
  std::fprintf(stderr, "grotto: %.1f ms: %s\n", std::chrono::duration<double, std::milli>(Clock::now() - gStart).count(),
               what);
}

// Whether any pixel of the frame shows a colour other than black.
bool ShowsSomething(const pc::Frame& f) {
  if (f.text) return false;
  bool lit[256];
  for (int i = 0; i < 256; ++i) lit[i] = f.palette[i][0] | f.palette[i][1] | f.palette[i][2];
  for (int y = 0; y < pc::Frame::kHeight; ++y) {
    for (int x = 0; x < pc::Frame::kWidth; ++x) {
      if (lit[f.pixels[y][x]]) return true;
    }
  }
  return false;
}

// The window was destroyed from outside. Set on X (x11.h: from Xlib's error handler, on
// the main thread inside an SDL call) and read by the loop.
std::atomic<bool> gWindowLost{false};
// The display connection is broken: nothing may push an SDL event any more (SDL's
// wake-up of a waiting main thread talks to the display).
std::atomic<bool> gDisplayGone{false};

// An event for the main thread, from any thread.
void PushEvent(Uint32 type) {
  if (gDisplayGone.load(std::memory_order_acquire)) return;
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
#if GROTTO_X11
  XWake();  // the main thread may wait on the X connection instead of in SDL
#endif
}

void QuietLog(void*, int, SDL_LogPriority, const char*) {}

// Frames from the CPU thread: a frame that differs from the last one handed over goes
// into the triple buffer, and the main thread hears of it by one SDL event, pushed
// again only once it has taken the last (so a busy main thread is not flooded).
class FrameFeed : public pc::FrameSink {
 public:
  FrameFeed(FrameExchange& exchange, Uint32 event) : exchange_(exchange), event_(event) {}
  void frame(const pc::Frame& f) override {
    const pc::Frame* last = exchange_.published();
    if (last && f.text == last->text && std::memcmp(f.pixels, last->pixels, sizeof f.pixels) == 0 &&
        std::memcmp(f.palette, last->palette, sizeof f.palette) == 0) {
      return;  // the same picture: nothing to show
    }
    exchange_.back() = f;
    exchange_.publish();
    if (!signalled_.exchange(true, std::memory_order_acq_rel)) PushEvent(event_);
  }
  // Main thread: the event was taken; the next frame pushes another.
  void taken() { signalled_.store(false, std::memory_order_release); }

 private:
  FrameExchange& exchange_;
  Uint32 event_;
  std::atomic<bool> signalled_{false};
};

// One window session; its members are what a display lost needs to end it.
class WindowSession {
 public:
  WindowSession(const Options& options, DataFiles& files) : options_(options), files_(files) {}
  int run();
#if GROTTO_X11
  [[noreturn]] void endWithoutDisplay();
#endif

 private:
  int loop();
  void handle(const SDL_Event& e);
  void quit();
  void post();
  // A key, button or stick of the person's, through the input map.
  void press(const Input& input, bool repeat, Clock::time_point now);
  void move(Axis axis, double value, Clock::time_point now);
  void command(Command c);
  void setPaused(bool on);
  void setLevel(int volume, bool muted);
  // Tells the person: on stderr, and over the picture for a while. Any thread.
  void tell(const std::string& line, bool failure);
  // What goes over the picture now; the window's title with it.
  Overlay::Content content(Clock::time_point now);
  std::string title() const;
  // Whether the options record the whole session (--record, --video or --wav).
  bool recordsAll() const { return !options_.record.empty() || !options_.video.empty() || !options_.wav.empty(); }
  void printStats();
  std::optional<Clock::time_point> nextDeadline() const;
  bool waitEvent(SDL_Event& e, int ms);

  const Options& options_;
  DataFiles& files_;
  Uint32 frameEvent_ = 0, signalEvent_ = 0, endEvent_ = 0;
  Uint32 noticeEvent_ = 0;
  std::unique_ptr<SignalThread> signals_;
  Screen screen_;
  AudioDevice audio_;
  bool sound_ = false;
  pc::WallClockPacer pacer_;  // the machine's clock follows the wall clock
  FrameExchange frames_;
  std::unique_ptr<FrameFeed> frameFeed_;
  std::unique_ptr<SoundFeed> soundFeed_;
  std::unique_ptr<SessionRecorder> recorder_;
  std::unique_ptr<Session> session_;
  bool recordingFailed_ = false;  // written before ended_ is set
  std::thread cpu_;
  std::atomic<bool> ended_{false};
  int programStatus_ = 3;  // written before ended_ is set

  InputMap input_{options_.bindings};
  Gamepads gamepads_;
  std::vector<uint8_t> bytes_;
  bool paused_ = false;
  int volume_ = 100;
  bool muted_ = false;
  Overlay overlay_;
  Overlay::Content drawn_;  // what overlay_ holds
  std::string title_ = "grotto";
  std::mutex noticeMutex_;  // guards the notice, which any thread may tell
  std::string notice_;
  bool noticeFailed_ = false;
  Clock::time_point noticeUntil_{};
  Clock::time_point shownUntil_{};  // the main thread's: until when drawn_'s message shows
  std::optional<Clock::time_point> quitAt_;  // the first Esc of the end
  Clock::time_point nextStats_, statsFrom_;
  int shown_ = 0;  // new frames presented since statsFrom_
  int presents_ = 0;  // presents since statsFrom_, and the time they took
  Clock::duration presenting_{};
  bool drawing_ = true;  // false once the window is gone
  bool sawGraphics_ = false, sawPicture_ = false;  // --verbose milestones
  bool dirty_ = true;
  bool whole_ = true;  // exposed or resized: the borders too
  int nextShot_ = 0;
};

WindowSession* gSession = nullptr;

#if GROTTO_X11
// The X display is gone for good and we are inside Xlib: press Esc, let the program's
// shutdown run with nothing drawn, and end the process with its status, touching
// nothing of the display (SDL's and the GL driver's teardown would).
void WindowSession::endWithoutDisplay() {
  gDisplayGone.store(true, std::memory_order_release);
  std::fprintf(stderr, "grotto: the display connection was lost; shutting down\n");
  if (!cpu_.joinable()) {  // before the program started: nothing to shut down
    std::fflush(stdout);
    _exit(2);
  }
  quit();
  while (!ended_.load(std::memory_order_acquire) && Clock::now() - *quitAt_ < kGiveUpAfter) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int status = 3;
  if (ended_.load(std::memory_order_acquire)) {
    cpu_.join();
    status = programStatus_;
  } else {
    std::fprintf(stderr, "grotto: the program does not end; leaving it\n");
  }
  audio_.close();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}
#endif

void WindowSession::quit() {  // Esc goes down and stays down: the program's own shutdown runs
  if (paused_) {  // (also inside Xlib's error exit: nothing here touches the display)
    paused_ = false;
    pacer_.pause(false);
    if (sound_) audio_.setLevel(volume_, muted_, paused_);
  }
  if (session_) session_->end();
  if (!quitAt_) quitAt_ = Clock::now();
}

void WindowSession::post() {
  for (uint8_t b : bytes_) session_->key(b);
  bytes_.clear();
}

void WindowSession::press(const Input& input, bool repeat, Clock::time_point now) {
  const Target target = input_.targetOf(input);
  if (paused_ && target.command == Command::None) {
    if (target.key.make != kQuitKey) return;  // paused, the flight's keys do nothing
    setPaused(false);                         // but Esc ends it
  }
  const InputMap::Pressed pressed = input_.press(input, now, bytes_, repeat);
  post();
  command(pressed.command);
}

void WindowSession::move(Axis axis, double value, Clock::time_point now) {
  if (paused_) return;  // the stick is read again when the flight goes on
  command(input_.axis(axis, value, now));
  input_.update(now, bytes_);
  post();
}

void WindowSession::command(Command c) {
  switch (c) {
    case Command::Pause:
      setPaused(!paused_);
      break;
    case Command::VolumeDown:
    case Command::VolumeUp:
      setLevel(std::clamp(volume_ + (c == Command::VolumeUp ? kVolumeStep : -kVolumeStep), 0, 100), false);
      break;
    case Command::Mute:
      setLevel(volume_, !muted_);
      break;
    case Command::Fullscreen:
      screen_.toggleFullscreen();
      break;
    case Command::Screenshot: {
      std::string said;
      const bool saved = SaveScreenshot(frames_.front(), options_.screenshotWidth, options_.screenshotHeight,
                                        options_.captureDir, nextShot_, said);
      tell(said, !saved);
      break;
    }
    case Command::Record:
      recorder_->requestToggle();
      if (paused_) tell("F9: when the flight goes on (P)", false);  // it acts at the next frame
      break;
    case Command::None:
      break;
  }
}

// Paused, the machine's clock stands still (the pacer holds the CPU thread in its idle
// path) and the sound fades out; every key and button lets go first.
void WindowSession::setPaused(bool on) {
  if (on == paused_) return;
  const Clock::time_point now = Clock::now();
  if (on) {
    input_.releaseAll(now, bytes_);
    post();
  }
  paused_ = on;
  pacer_.pause(on);
  if (sound_) audio_.setLevel(volume_, muted_, paused_);
  if (!on) gamepads_.axesNow([&](Axis a, double v) { move(a, v, now); });
}

void WindowSession::setLevel(int volume, bool muted) {
  volume_ = volume;
  muted_ = muted;
  if (!sound_) {
    tell("no audio device: the PC has no sound card", false);
    return;
  }
  audio_.setLevel(volume_, muted_, paused_);
  tell(muted_ ? "sound off (M turns it on)" : "volume " + std::to_string(volume_) + "%", false);
}

void WindowSession::tell(const std::string& line, bool failure) {
  std::fprintf(stderr, "grotto: %s\n", line.c_str());
  {
    std::lock_guard<std::mutex> lock(noticeMutex_);
    notice_ = line;
    noticeFailed_ = failure;
    noticeUntil_ = Clock::now() + kNoticeShown;
  }
  PushEvent(noticeEvent_);
}

Overlay::Content WindowSession::content(Clock::time_point now) {
  Overlay::Content c;
  {
    std::lock_guard<std::mutex> lock(noticeMutex_);
    if (now < noticeUntil_) {
      c.message = notice_;
      c.error = noticeFailed_;
      shownUntil_ = noticeUntil_;
    }
  }
  c.paused = paused_;
  c.recording = recorder_->take() >= 0 || recordsAll();
  return c;
}

std::string WindowSession::title() const {
  char take[64];
  if (recorder_->take() >= 0) {
    std::snprintf(take, sizeof take, "grotto - recording grotto-%04d (F9 stops)", recorder_->take());
    return take;
  }
  return recordsAll() ? "grotto - recording" : "grotto";
}

void WindowSession::printStats() {
  Clock::time_point now = Clock::now();
  double seconds = std::chrono::duration<double>(now - statsFrom_).count();
  std::fprintf(stderr, "grotto: %.1f frames shown a second, %.2f ms to present one", seconds > 0 ? shown_ / seconds : 0.0,
               presents_ > 0 ? std::chrono::duration<double, std::milli>(presenting_).count() / presents_ : 0.0);
  statsFrom_ = now;
  shown_ = presents_ = 0;
  presenting_ = {};
  if (!soundFeed_) {
    std::fprintf(stderr, "\n");
    return;
  }
  QueueReport r = soundFeed_->report();
  std::fprintf(stderr,
               "; audio queue %.1f ms (min %.1f, max %.1f, target %.1f), trim %+.3f%%, underruns %llu, "
               "dropped %llu\n",
               r.meanMs, r.minMs, r.maxMs, 1000.0 * soundFeed_->target() / audio_.rateHz(), 100 * r.trim,
               static_cast<unsigned long long>(r.underruns), static_cast<unsigned long long>(r.dropped));
}

void WindowSession::handle(const SDL_Event& e) {
  const Clock::time_point now = Clock::now();
  if (e.type == frameEvent_) {
    frameFeed_->taken();
    return;
  }
  if (e.type == signalEvent_) {
    quit();
    return;
  }
  if (e.type == noticeEvent_) return;  // the loop shows it
  if (const Gamepads::Outcome pad = gamepads_.handle(e); pad.handled) {
    using Act = Gamepads::Outcome::Act;
    if (!pad.said.empty()) tell(pad.said, false);
    if (pad.act == Act::Press) press(Input::Button(pad.button), false, now);
    if (pad.act == Act::Release) input_.release(Input::Button(pad.button), now, bytes_);
    if (pad.act == Act::Move) move(pad.axis, pad.value, now);
    if (pad.act == Act::Unplugged) input_.releasePad(now, bytes_);
    post();
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      quit();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        quit();
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        input_.releaseAll(now, bytes_);
        post();
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        gamepads_.axesNow([&](Axis a, double v) { move(a, v, now); });  // a stick held through it holds again
        dirty_ = whole_ = true;
      } else {
        dirty_ = whole_ = true;  // exposed, resized, restored ...
      }
      break;
#if GROTTO_X11
    case SDL_SYSWMEVENT:
      if (XDestroys(e)) gWindowLost.store(true, std::memory_order_release);
      break;
#endif
    case SDL_KEYDOWN: {
      // SDL's scancodes are the keys' USB usages, as the input map names them.
      const SDL_Scancode key = e.key.keysym.scancode;
      const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      if (alt && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER)) {
        if (!e.key.repeat) command(Command::Fullscreen);
      } else {
        press(Input::Key(static_cast<uint16_t>(key)), e.key.repeat != 0, now);
      }
      break;
    }
    case SDL_KEYUP:
      input_.release(Input::Key(static_cast<uint16_t>(e.key.keysym.scancode)), now, bytes_);
      post();
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      dirty_ = whole_ = true;
      break;
    default:
      break;
  }
}

std::optional<Clock::time_point> WindowSession::nextDeadline() const {
  std::optional<Clock::time_point> next = input_.nextDue();
  auto earliest = [&](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  earliest(Clock::now() + gamepads_.poll());
  if (!drawn_.message.empty()) earliest(shownUntil_);
  if (quitAt_) earliest(*quitAt_ + std::chrono::duration_cast<Clock::duration>(kGiveUpAfter));
  if (options_.stats) earliest(nextStats_);
  return next;
}

// The next event, waiting at most `ms` (-1: as long as it takes) for one.
bool WindowSession::waitEvent(SDL_Event& e, int ms) {
  if (SDL_PollEvent(&e)) return true;  // also takes in what Xlib has read already
  if (ms == 0) return false;
#if GROTTO_X11
  if (XWait(ms)) return SDL_PollEvent(&e) != 0;
#endif
  return (ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, ms)) != 0;
}

int WindowSession::loop() {
  statsFrom_ = Clock::now();
  nextStats_ = statsFrom_ + kStatsEvery;
  while (!ended_.load(std::memory_order_acquire)) {
    SDL_Event e;
    bool got;
    if (std::optional<Clock::time_point> deadline = nextDeadline()) {
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      got = waitEvent(e, wait > 0 ? static_cast<int>(wait) : 0);
    } else {
      got = waitEvent(e, -1);
    }
    if (got) {
      do handle(e);
      while (SDL_PollEvent(&e));
    }
    Clock::time_point now = Clock::now();
    input_.update(now, bytes_);
    post();
    if (gWindowLost.load(std::memory_order_acquire) && drawing_) {
      std::fprintf(stderr, "grotto: the window was closed from outside; shutting down\n");
      drawing_ = false;
      screen_.abandon();
      quit();
    }
    if (quitAt_ && now - *quitAt_ >= kGiveUpAfter) {
      std::fprintf(stderr, "grotto: the program does not end; leaving it\n");
      std::fflush(stdout);
      std::_Exit(3);
    }
    if (options_.stats && now >= nextStats_) {
      printStats();
      nextStats_ = now + kStatsEvery;
    }
    if (frames_.acquire()) {
      dirty_ = true;
      ++shown_;
      if (gVerbose && !sawGraphics_ && !frames_.front().text) {
        sawGraphics_ = true;
        Milestone("the program's first graphics frame");
      }
    }
    if (const Overlay::Content c = content(now); !(c == drawn_)) {
      overlay_.draw(c);
      drawn_ = c;
      dirty_ = true;
    }
    if (std::string t = title(); drawing_ && t != title_) {
      title_ = t;
      SDL_SetWindowTitle(screen_.window(), title_.c_str());
    }
    if (dirty_ && drawing_) {
      Clock::time_point began = Clock::now();
      screen_.present(frames_.front(), whole_, &overlay_);
      presenting_ += Clock::now() - began;
      ++presents_;
      if (gVerbose && !sawPicture_ && ShowsSomething(frames_.front())) {
        sawPicture_ = true;
        Milestone("the first picture presented");
      }
    }
    dirty_ = whole_ = false;
  }
  return programStatus_ == 0 && recordingFailed_ ? 2 : programStatus_;
}

int WindowSession::run() {
  gWindowLost.store(false);
  gDisplayGone.store(false);
  Uint32 first = SDL_RegisterEvents(4);
  frameEvent_ = first;
  signalEvent_ = first + 1;
  endEvent_ = first + 2;
  noticeEvent_ = first + 3;
  volume_ = options_.volume;
  signals_ = std::make_unique<SignalThread>([this] { PushEvent(signalEvent_); });  // before SDL makes threads
  if (!options_.noSound) {
    std::string why;
    {
      QuietStderr quiet(options_.verbose);
      sound_ = audio_.open(why);
    }
    if (!sound_) std::fprintf(stderr, "grotto: no audio device (%s): the PC has no sound card\n", why.c_str());
    Milestone("audio open");
  }

  // Before the CPU thread starts: the libraries' stderr is muted meanwhile, and the
  // program's own lines on it must not be.
  std::string error;
  bool opened;
  {
    QuietStderr quiet(options_.verbose);
    opened = screen_.open({options_.scale, options_.fullscreen, options_.integerScaling, options_.present,
                           options_.verbose},
                          error);
  }
  if (!opened) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }
  if (!screen_.notice().empty()) std::fprintf(stderr, "grotto: %s\n", screen_.notice().c_str());
#if GROTTO_X11
  XWatch(screen_.window(), [] {
    if (gSession) gSession->endWithoutDisplay();
  });
#endif
  if (options_.verbose) std::fprintf(stderr, "grotto: presenting through %s\n", screen_.path().c_str());
  Milestone("window open");
  SDL_StopTextInput();  // scan codes only: no input method

  frameFeed_ = std::make_unique<FrameFeed>(frames_, frameEvent_);
  if (sound_) soundFeed_ = std::make_unique<SoundFeed>(audio_.queue(), audio_.rateHz());
  recorder_ = std::make_unique<SessionRecorder>(options_, sound_, *frameFeed_, soundFeed_.get(),
                                                [this](const std::string& line, bool failure) { tell(line, failure); });
  Session::Setup setup;
  setup.soundCard = sound_;
  setup.pacer = &pacer_;
  setup.frames = recorder_.get();
  setup.sound = recorder_.get();
  session_ = std::make_unique<Session>(setup);
  session_->onKey([this](uint8_t byte, pc::Nanos time, uint64_t point) { recorder_->key(byte, time, point); });
  if (!recorder_->start(session_->machine(), error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }

  if (sound_) audio_.start(volume_);  // silent until the card's first bytes fill the queue
  cpu_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "cpu");
    files_.onOpened = [this](const std::string& name, const std::string& path) { recorder_->fileOpened(name, path); };
    programStatus_ = session_->run(files_.system(&session_->machine()));
    recordingFailed_ = !recorder_->finish();
    ended_.store(true, std::memory_order_release);
    PushEvent(endEvent_);  // wakes the main loop
  });

  // The gamepads while the program starts (their look for devices takes a few ms):
  // those plugged in already come as if plugged in now. Without SDL's controllers the
  // window has no gamepads, and is the window still. (Its messages go through SDL's
  // log, quiet without --verbose; stderr is the program's by now.)
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0 && options_.verbose) {
    std::fprintf(stderr, "grotto: no gamepads: %s\n", SDL_GetError());
  }
  int status = loop();
  cpu_.join();
  if (options_.stats) printStats();
  QuietStderr quiet(options_.verbose);
  audio_.close();
  return status;
}

}  // namespace

int RunWindow(const Options& options, DataFiles& files) {
  gStart = Clock::now();
  gVerbose = options.verbose;
  if (!options.verbose) SDL_LogSetOutputFunction(QuietLog, nullptr);
#if GROTTO_X11
  XCatchErrors(&gWindowLost, options.verbose);
#endif
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  int init;
  {
    QuietStderr quiet(options.verbose);
    init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  Milestone("SDL's video up");
  if (init != 0) {
    std::fprintf(stderr, "grotto: cannot open a window: %s (grotto --headless runs without one)\n",
                 SdlError("SDL's video found no driver that works").c_str());
    return 2;
  }
  // With no display SDL falls back to drawing nowhere; a person would see nothing.
  // Only an explicit SDL_VIDEODRIVER (tests use "dummy") may choose that.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && !SDL_getenv("SDL_VIDEODRIVER") &&
      (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    SDL_Quit();
    std::fprintf(stderr, "grotto: no display to open a window on (is DISPLAY set?); grotto --headless runs without one\n");
    return 2;
  }
  int status;
  {
    WindowSession session(options, files);
    gSession = &session;
    status = session.run();
    gSession = nullptr;
  }
  QuietStderr quiet(options.verbose);
  SDL_Quit();
  return status;
}

}  // namespace host
