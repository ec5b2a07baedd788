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
// hold Esc (Session::end) so that the program's own shutdown runs; so does a window
// destroyed from outside (its next X error, or its DestroyNotify). A display
// connection that breaks (the client killed, the server gone) cannot come back: the
// program's shutdown then runs without a picture, from inside Xlib's error exit, and
// the process ends with the program's status there. The session stops a program that
// has not ended kShutdownLimit of machine time after Esc; one that passes no machine
// time at all is left kGiveUpAfter of wall time after Esc.
#include "host/window/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "host/session/key_bindings.h"
#include "host/session/scancodes.h"
#include "host/session/session.h"
#include "host/window/audio.h"
#include "host/window/frames.h"
#include "host/window/screen.h"
#include "host/window/session_recorder.h"
#include "machine/pc.h"
#include "machine/wall_clock_pacer.h"

// Last: Xlib's macros (None, Status, Bool ...) would reach into the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// After Esc was pressed for a close or a signal: the wall time after which a program
// that has not ended (the session's limit is in machine time, which a program stuck
// outside the machine does not pass) is left.
constexpr auto kGiveUpAfter = std::chrono::nanoseconds(Session::kShutdownLimit) + std::chrono::seconds(5);
// --stats: how often the frames shown and the audio queue's depth are reported.
constexpr std::chrono::seconds kStatsEvery{10};

// X protocol error codes that name a window or drawable that no longer exists.
constexpr int kBadWindow = 3;
constexpr int kBadDrawable = 9;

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

// Set from Xlib's error handler (main thread, inside an SDL call) and read by the loop.
std::atomic<bool> gWindowLost{false};
// The display connection is broken: nothing may push an SDL event any more (SDL's
// wake-up of a waiting main thread talks to the display).
std::atomic<bool> gDisplayGone{false};

// SDL hands every X event on as a window-system event once they are enabled (for the
// window's DestroyNotify). Queued, each would also wake a waiting main thread by a
// message through the display; all but DestroyNotify are dropped before that.
int KeepDestroyNotify(void*, SDL_Event* e) {
  return e->type != SDL_SYSWMEVENT ||
         (e->syswm.msg->subsystem == SDL_SYSWM_X11 && e->syswm.msg->msg.x11.event.type == DestroyNotify);
}

// Wakes the main thread for an event pushed from another thread. On X the main thread
// waits in poll() on the display's connection and this, not in SDL_WaitEvent, whose
// wake-up from another thread is a message sent through the display server: some
// 50 us of the pushing thread's time per frame, and a round trip through the server.
int WakeFd() {
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

void PushEvent(Uint32 type) {
  if (gDisplayGone.load(std::memory_order_acquire)) return;
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
  const uint64_t one = 1;
  if (WakeFd() >= 0) {
    [[maybe_unused]] ssize_t n = write(WakeFd(), &one, sizeof one);  // a full counter: a wake-up is pending
  }
}

// While the library calls that are known to talk (mesa, ALSA, SDL's own fallbacks) run,
// their stderr goes nowhere unless --verbose.
class QuietStderr {
 public:
  explicit QuietStderr(bool verbose) {
    if (verbose) return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) restore();
    if (null >= 0) close(null);
  }
  ~QuietStderr() { restore(); }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
};

void QuietLog(void*, int, SDL_LogPriority, const char*) {}

// The quit signals reach a thread of their own, which hands them to the main loop as
// an SDL event (SDL_PushEvent may be called from any thread, unlike from a handler).
// Every other thread has them blocked.
class SignalThread {
 public:
  static sigset_t Set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
  }
  // Call before any other thread is made: they inherit the blocked mask.
  explicit SignalThread(Uint32 event) : event_(event) {
    sigset_t set = Set();
    pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "signals");
      sigset_t waitFor = Set();
      for (;;) {
        int signal = 0;
        if (sigwait(&waitFor, &signal) != 0) continue;
        if (done_.load(std::memory_order_acquire)) return;
        PushEvent(event_);
      }
    });
  }
  ~SignalThread() {
    done_.store(true, std::memory_order_release);
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }

 private:
  Uint32 event_;
  sigset_t oldMask_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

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

// One window session; its members are what Xlib's error exit needs to end it.
class WindowSession {
 public:
  WindowSession(const Options& options, DataFiles& files) : options_(options), files_(files) {}
  int run();

  // Xlib's handlers: they run on the main thread, inside whatever SDL call met the error.
  static int OnXError(Display*, XErrorEvent* e);
  static int OnXIOError(Display*) { return 0; }  // the exit handler below follows
  static void OnXIOErrorExit(Display*, void*);

 private:
  int loop();
  void handle(const SDL_Event& e);
  void quit();
  void post();
  void printStats();
  std::optional<Clock::time_point> nextDeadline() const;
  bool waitEvent(SDL_Event& e, int ms);
  [[noreturn]] void endWithoutDisplay();

  const Options& options_;
  DataFiles& files_;
  Uint32 frameEvent_ = 0, signalEvent_ = 0, endEvent_ = 0;
  int displayFd_ = -1;  // the X connection the main thread waits on; -1: SDL waits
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

  HeldKeys held_{options_.bindings};
  std::vector<uint8_t> bytes_;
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

int WindowSession::OnXError(Display* display, XErrorEvent* e) {
  if (e->error_code == kBadWindow || e->error_code == kBadDrawable) {
    gWindowLost.store(true, std::memory_order_release);
  } else if (gSession && gSession->options_.verbose) {
    char text[128];
    XGetErrorText(display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "grotto: X error: %s (request %d)\n", text, e->request_code);
  }
  return 0;
}

void WindowSession::OnXIOErrorExit(Display*, void*) {
  if (gSession) gSession->endWithoutDisplay();
  std::fflush(stdout);
  _exit(3);
}

// The display is gone for good and we are inside Xlib: press Esc, let the program's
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

void WindowSession::quit() {  // Esc goes down and stays down: the program's own shutdown runs
  if (session_) session_->end();
  if (!quitAt_) quitAt_ = Clock::now();
}

void WindowSession::post() {
  for (uint8_t b : bytes_) session_->key(b);
  bytes_.clear();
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
  switch (e.type) {
    case SDL_QUIT:
      quit();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        quit();
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        held_.releaseAll(now, bytes_);
        post();
      } else {
        dirty_ = whole_ = true;  // exposed, resized, restored ...
      }
      break;
    case SDL_SYSWMEVENT:
      if (e.syswm.msg->subsystem == SDL_SYSWM_X11 && e.syswm.msg->msg.x11.event.type == DestroyNotify) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(screen_.window(), &info) &&
            e.syswm.msg->msg.x11.event.xdestroywindow.window == info.info.x11.window) {
          gWindowLost.store(true, std::memory_order_release);
        }
      }
      break;
    case SDL_KEYDOWN: {
      SDL_Scancode key = e.key.keysym.scancode;
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      std::optional<Action> action = options_.bindings.actionOf(key);
      if (alt && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER)) action = Action::Fullscreen;
      if (action == Action::Fullscreen) {
        if (!e.key.repeat) screen_.toggleFullscreen();
      } else if (action == Action::Screenshot) {
        if (!e.key.repeat) {
          SaveScreenshot(frames_.front(), options_.screenshotWidth, options_.screenshotHeight, options_.captureDir,
                         nextShot_);
        }
      } else if (action == Action::Record) {
        if (!e.key.repeat) recorder_->requestToggle();
      } else {
        held_.press(key, now, bytes_);
        post();
      }
      break;
    }
    case SDL_KEYUP:
      held_.release(e.key.keysym.scancode, now, bytes_);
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
  std::optional<Clock::time_point> next = held_.nextDue();
  auto earliest = [&](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  if (quitAt_) earliest(*quitAt_ + std::chrono::duration_cast<Clock::duration>(kGiveUpAfter));
  if (options_.stats) earliest(nextStats_);
  return next;
}

// The next event, waiting at most `ms` (-1: as long as it takes) for one.
bool WindowSession::waitEvent(SDL_Event& e, int ms) {
  if (SDL_PollEvent(&e)) return true;  // also takes in what Xlib has read already
  if (ms == 0) return false;
  if (displayFd_ < 0 || WakeFd() < 0) return (ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, ms)) != 0;
  pollfd fds[2] = {{displayFd_, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
  poll(fds, 2, ms);
  uint64_t count;
  [[maybe_unused]] ssize_t n = read(WakeFd(), &count, sizeof count);  // nothing pushed: EAGAIN
  return SDL_PollEvent(&e) != 0;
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
    held_.due(now, bytes_);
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
    if (dirty_ && drawing_) {
      Clock::time_point began = Clock::now();
      screen_.present(frames_.front(), whole_);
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
  Uint32 first = SDL_RegisterEvents(3);
  frameEvent_ = first;
  signalEvent_ = first + 1;
  endEvent_ = first + 2;
  signals_ = std::make_unique<SignalThread>(signalEvent_);  // before SDL makes threads
  if (!options_.noSound) {
    std::string why;
    {
      QuietStderr quiet(options_.verbose);
      sound_ = audio_.open(why);
    }
    if (!sound_) std::fprintf(stderr, "grotto: no audio device (%s): the PC has no sound card\n", why.c_str());
    if (sound_) audio_.setVolume(options_.volume);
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
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(screen_.window(), &info) && info.subsystem == SDL_SYSWM_X11) {
    XSetIOErrorExitHandler(info.info.x11.display, OnXIOErrorExit, nullptr);
    SDL_SetEventFilter(KeepDestroyNotify, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    displayFd_ = ConnectionNumber(info.info.x11.display);
  }
  if (options_.verbose) std::fprintf(stderr, "grotto: presenting through %s\n", screen_.path().c_str());
  Milestone("window open");
  SDL_StopTextInput();  // scan codes only: no input method

  frameFeed_ = std::make_unique<FrameFeed>(frames_, frameEvent_);
  if (sound_) soundFeed_ = std::make_unique<SoundFeed>(audio_.queue(), audio_.rateHz());
  recorder_ = std::make_unique<SessionRecorder>(options_, sound_, *frameFeed_, soundFeed_.get());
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

  if (sound_) audio_.start();  // silent until the card's first bytes fill the queue
  cpu_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "cpu");
    files_.onOpened = [this](const std::string& name, const std::string& path) { recorder_->fileOpened(name, path); };
    programStatus_ = session_->run(files_.system(&session_->machine()));
    recordingFailed_ = !recorder_->finish();
    ended_.store(true, std::memory_order_release);
    PushEvent(endEvent_);  // wakes the main loop
  });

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
  XSetErrorHandler(WindowSession::OnXError);  // SDL's own handler passes errors on to it
  XSetIOErrorHandler(WindowSession::OnXIOError);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  int init;
  {
    QuietStderr quiet(options.verbose);
    init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  Milestone("SDL's video up");
  if (init != 0) {
    std::fprintf(stderr, "grotto: cannot open a window: %s (grotto --headless runs without one)\n", SDL_GetError());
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
