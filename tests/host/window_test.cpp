// window_test.cpp -- the whole program under the window host, run as a subprocess on
// SDL's dummy video and audio drivers and ended by a signal, as a desktop would, and
// under Xvfb, ended by keys, a closed window and a lost display; its options' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/session/keyfile.h"
#include "host/window/screen.h"
#include "lib/icon/icon.h"
#include "tests/support/fixture_scene.h"
#include "tests/support/isolated_grotto.h"
#include "tests/support/platform_fixture.h"
#include "tests/support/spawn.h"


namespace {

const std::string kGrotto = std::string(GROTTO_BINARY_DIR) + "/grotto";

struct Outcome {
  int status = -1;  // exit status, or -1 when killed
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Starts grotto with `args` and `env` added to ours, sends `signal` after `after`
// (0: none), and waits up to 30 s for it to end.
Outcome StartAndSignal(const std::vector<std::string>& args, const std::vector<std::string>& env, int signal,
                   std::chrono::milliseconds after, const test::ScratchDirectory& dir,
                   const std::string& exe = kGrotto) {
  Outcome r;
  std::string out = dir.file("out.txt"), err = dir.file("err.txt");
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = test::Spawn(argv, env, out, err);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << exe;
    return r;
  }
  std::this_thread::sleep_for(after);
  if (signal != 0) kill(pid, signal);
  bool overran = false;
  r.status = test::Wait(pid, std::chrono::seconds(30), &overran);
  if (overran) ADD_FAILURE() << "grotto did not end within 30 s of the signal";
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

const char kShutdownEnd[] = "\nA flight through a cave of voxels, on a PC of its own.\n";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Case {
  const char* name;
  const char* audioDriver;
  int signal;
  bool noSound;
  bool saysNoDevice;
};

// A signal presses Esc: the program's own shutdown runs and prints its banner last,
// with sound, without a device (the PC then has no card), and with --no-sound.
TEST(WindowHost, SignalRunsTheProgramsOwnShutdown) {
  const Case cases[] = {
      {"SIGTERM, dummy audio", "dummy", SIGTERM, false, false},
      {"SIGINT, dummy audio", "dummy", SIGINT, false, false},
      {"no audio device", "no-such-driver", SIGTERM, false, true},
      {"--no-sound", "dummy", SIGTERM, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDirectory dir;
    test::FixtureScene().writeTo(dir.path());
    std::vector<std::string> args{"--data", dir.path()};
    if (c.noSound) args.push_back("--no-sound");
    Outcome r = StartAndSignal(args, {"SDL_VIDEODRIVER=dummy", std::string("SDL_AUDIODRIVER=") + c.audioDriver}, c.signal,
                           std::chrono::milliseconds(1000), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("_3D_CALC: Shading ...\ngrotto "), std::string::npos) << r.out;
    EXPECT_TRUE(EndsWith(r.out, kShutdownEnd)) << r.out;
    EXPECT_EQ(r.err.find("no audio device") != std::string::npos, c.saysNoDevice) << r.err;
  }
}

// The program's own exit status comes out, and the window closes when it ends.
TEST(WindowHost, ProgramThatEndsByItselfGivesItsStatus) {
  test::ScratchDirectory dir;  // no data files, and a grotto without default data
  const std::string exe = test::IsolatedGrotto(dir, kGrotto);
  Outcome r = StartAndSignal({"--data", dir.path()}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, 0,
                             std::chrono::milliseconds(0), dir, exe);
  EXPECT_EQ(r.status, 1) << r.err;
  // The first data file start-up reaches is the music module.
  EXPECT_TRUE(EndsWith(r.out, "MUSIC: cannot open gtheme01.dm: No such file or directory\n")) << r.out;
  // grotto's own line says where it looked; the window's libraries are quiet.
  EXPECT_NE(r.err.find("gtheme01.dm is in none of the data directories"), std::string::npos) << r.err;
}

// --volume (and volume in grotto.conf) is the level the device plays: at 0 the music
// the device gets is silent, at 100 it is heard. SDL's disk driver writes what the
// device plays (32-bit floats) into a file.
TEST(WindowHost, VolumeIsTheLevelTheDevicePlays) {
  test::ScratchDirectory dir;
  float loudest[2] = {-1, -1};
  const char* volumes[2] = {"0", "100"};
  for (int i = 0; i < 2; ++i) {
    const std::string raw = dir.file(std::string("played-") + volumes[i] + ".raw");
    Outcome r = StartAndSignal({"--volume", volumes[i]},
                               {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw,
                                "XDG_CONFIG_HOME=" + dir.path()},
                               SIGTERM, std::chrono::milliseconds(2500), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string played = Slurp(raw);
    ASSERT_GT(played.size(), 4u * 16000) << "less than half a second was played";
    loudest[i] = 0;
    for (size_t at = 0; at + 4 <= played.size(); at += 4) {
      float sample;
      std::memcpy(&sample, played.data() + at, 4);
      loudest[i] = std::max(loudest[i], std::abs(sample));
    }
  }
  EXPECT_EQ(loudest[0], 0.0f);
  EXPECT_GT(loudest[1], 0.05f);
}

TEST(WindowHost, WithoutADisplayItSaysSoInsteadOfDrawingNowhere) {
  test::ScratchDirectory dir;
  test::FixtureScene().writeTo(dir.path());
  // Empty display names come first in the environment, so they are the ones seen.
  Outcome r = StartAndSignal({"--data", dir.path()}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"}, 0,
                             std::chrono::milliseconds(0), dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no display to open a window on"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(WindowHost, HeadlessOnlyOptionsAreRefusedWithoutHeadless) {
  test::ScratchDirectory dir;
  for (std::vector<std::string> extra : {std::vector<std::string>{"--press", "home@5"}, {"--ticks", "60"},
                                         {"--replay", dir.file("a.keys")}, {"--screenshot", "5:" + dir.file("a.png")}}) {
    std::vector<std::string> args{"--data", dir.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome r = StartAndSignal(args, {"SDL_VIDEODRIVER=dummy"}, 0, std::chrono::milliseconds(0), dir);
    EXPECT_EQ(r.status, 2) << extra[0];
    EXPECT_NE(r.err.find("needs --headless"), std::string::npos) << r.err;
  }
}

TEST(WindowHost, BadOptionsSayWhatAndWhereToLookInOneLine) {
  struct Bad {
    std::vector<std::string> args;
    const char* names;  // the text the line must hold
  };
  const Bad cases[] = {
      {{"--fulscreen"}, "'--fulscreen'"},
      {{"--scale", "0"}, "--scale"},
      {{"--scale", "17"}, "--scale"},
      {{"--scale", "x2"}, "'x2'"},
      {{"--scale"}, "--scale needs a value"},
      {{"--headless", "--fullscreen"}, "not --headless"},
      {{"--headless", "--scale", "2"}, "not --headless"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.args[0]);
    test::ScratchDirectory dir;
    Outcome r = StartAndSignal(c.args, {"SDL_VIDEODRIVER=dummy"}, 0, std::chrono::milliseconds(0), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one line, not the usage
    if (c.names != std::string("not --headless")) {
      EXPECT_NE(r.err.find("grotto --help"), std::string::npos) << r.err;
    }
  }
}

TEST(WindowHost, HelpListsEveryKeyAndWhatTheScreenShows) {
  test::ScratchDirectory dir;
  Outcome r = StartAndSignal({"--help"}, {}, 0, std::chrono::milliseconds(0), dir);
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"Home/End", "Up/Down", "Del/PgDn", "Left/Right", "Ins/PgUp", "comma/period", "minus/equals",
                           "W/S", "A/D", "Q/E", "R/F", "P or Pause", "9 and 0", "M\nmutes", "gamepad", "left stick",
                           "triggers", "Start", "Back", "Esc", "F11", "F12", "frames per second", "seven seconds",
                           "--fullscreen", "--scale N", "--integer-scaling", "--verbose", "--volume N"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
}

// --- Under X ---------------------------------------------------------------------------

// What `command` prints on stdout ("" when it fails).
std::string Output(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return pclose(p) == 0 ? out : "";
}

// An X server of our own (Xvfb on a display it picks, its screen `screen` pixels and
// depth, with `extra` arguments), ended with the object; display() is empty if it
// could not start.
class XServer {
 public:
  explicit XServer(const std::vector<std::string>& extra = {}, const std::string& screen = "1024x768x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                  "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawnp(&pid_, "Xvfb", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    close(fds[1]);
    std::string number;
    char c;
    while (spawned == 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (spawned != 0) pid_ = 0;
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// The suite's X server, shared by its tests.
class WindowOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new XServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    display_ = server_->display();
    ASSERT_FALSE(display_.empty()) << "cannot start Xvfb (the xvfb package)";
  }

  // The size of grotto's window on our display, as xwininfo reports it ("960x720"; ""
  // when there is none).
  std::string WindowSize() const {
    std::string info = Output("DISPLAY=" + display_ + " xwininfo -name grotto");
    size_t w = info.find("Width: "), h = info.find("Height: ");
    if (w == std::string::npos || h == std::string::npos) return "";
    return std::to_string(std::atoi(info.c_str() + w + 7)) + "x" + std::to_string(std::atoi(info.c_str() + h + 8));
  }

  // Runs `command` with our DISPLAY; its exit status.
  int X(const std::string& command) const { return std::system(("DISPLAY=" + display_ + " " + command).c_str()); }
  // Esc, held a little (the program looks at its keys once a frame): the flight ends.
  void HoldEsc() const {
    EXPECT_EQ(X("xdotool keydown Escape"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(X("xdotool keyup Escape"), 0);
  }
  // Runs `command` with our DISPLAY; what it printed.
  std::string XOut(const std::string& command) const {
    std::string text;
    if (FILE* p = popen(("DISPLAY=" + display_ + " " + command).c_str(), "r")) {
      char buffer[256];
      while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
      pclose(p);
    }
    return text;
  }

  // Where a session runs: its files (and the fixture scene) in `dir` (else a directory
  // of its own), in the current directory `cwd` (else that directory), started as
  // `exe`, grotto's command line following.
  struct Place {
    const test::ScratchDirectory* dir = nullptr;
    std::string cwd;
    std::string exe = kGrotto;
  };

  // Starts grotto on our display with the fixture scene (`env` and `args` added to the
  // command line), waits until its frame loop runs, does `act` (given grotto's pid),
  // and waits for the end.
  template <typename Act>
  Outcome Session(Act act, const std::string& env = "", const std::string& args = "", const Place& place = {}) {
    test::ScratchDirectory own;
    const test::ScratchDirectory& dir = place.dir ? *place.dir : own;
    test::FixtureScene().writeTo(dir.path());
    std::string out = dir.file("out.txt"), err = dir.file("err.txt");
    // No config file of the machine's user: XDG_CONFIG_HOME is the scratch directory
    // unless `env` says otherwise.
    std::string command = "cd " + (place.cwd.empty() ? dir.path() : place.cwd) + " && DISPLAY=" + display_ +
                          " SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=" + dir.path() + " " + env +
                          " LSAN_OPTIONS=suppressions=" + std::string(GROTTO_SOURCE_DIR) +
                          "/tests/host/lsan_suppressions.txt exec " + place.exe + " --data " + dir.path() + " " + args +
                          " >" + out + " 2>" + err;
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    Outcome r;
    // Start-up is over once the projection tables are built; the frame loop follows.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Slurp(out).find("_3D_CALC: Shading ...\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    act(pid);
    bool overran = false;
    r.status = test::Wait(pid, std::chrono::seconds(30), &overran);
    if (overran) ADD_FAILURE() << "grotto did not end within 30 s";
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  static XServer* server_;
  std::string display_;  // where Session() and X() go: the suite's server unless a test says otherwise
};

XServer* WindowOnX::server_ = nullptr;

// However the session is ended from outside, the program's own shutdown runs and its
// status is grotto's, with nothing from Xlib on the terminal.
TEST_F(WindowOnX, EndedFromOutsideRunsTheProgramsOwnShutdown) {
  struct End {
    const char* name;
    std::string xdotool;  // run with the window's id appended; empty: send `signal`
    int signal;
    const char* says;     // grotto's own line on stderr, if any
  };
  const End ends[] = {
#if GROTTO_X11  // a window or connection lost is noticed through X11's libraries
      {"window closed (xdotool windowclose)", "xdotool search --name '^grotto$' windowclose", 0, "closed from outside"},
      {"X connection broken (xdotool windowkill)", "xdotool search --name '^grotto$' windowkill", 0,
       "display connection was lost"},
#endif
      {"SIGHUP", "", SIGHUP, nullptr},
      {"SIGTERM", "", SIGTERM, nullptr},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.name);
    Outcome r = Session([&](pid_t pid) {
      if (e.xdotool.empty()) {
        kill(pid, e.signal);
      } else {
        EXPECT_EQ(X(e.xdotool), 0);
      }
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(EndsWith(r.out, kShutdownEnd)) << r.out;
    if (e.says) {
      EXPECT_NE(r.err.find(e.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("XIO"), std::string::npos) << r.err;
  }
}

// The top three fifths of the picture in an xwd dump of the window (the frame-rate
// digits sit at the bottom), or "" when it cannot be read.
std::string TopOfPicture(const std::string& xwd) {
  auto field = [&](size_t i) {
    const auto* b = reinterpret_cast<const unsigned char*>(xwd.data()) + 4 * i;
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  };
  if (xwd.size() < 100) return "";
  size_t pixels = field(0) + size_t{field(19)} * 12;  // header, then the colour map
  size_t rows = field(5) * 3 / 5, perRow = field(12);
  if (pixels + rows * perRow > xwd.size()) return "";
  return xwd.substr(pixels, rows * perRow);
}

// The window's pictures, through xwd, into a scratch directory.
class WindowShots {
 public:
  explicit WindowShots(const std::string& display) : display_(display) {}

  // The top of the window's picture now.
  std::string shoot(const char* name) {
    std::string file = dir_.file(name);
    // (By the window's id: while grotto records, its title says so.)
    EXPECT_EQ(std::system(("DISPLAY=" + display_ + " xwd -silent -id $(DISPLAY=" + display_ +
                           " xdotool search --name '^grotto' | head -1) -out " + file).c_str()),
              0);
    return TopOfPicture(Slurp(file));
  }

  // The top of the picture once the view is faded in, landed and at rest: two looks
  // 300 ms apart see the same cave (a slow build on a loaded machine takes longer to
  // get there, so look until it is so); "" if it never comes to rest.
  std::string atRest() {
    std::string before, still;
    for (int look = 0; look < 60 && !(drawn(still) && before == still); ++look) {
      before = still.empty() ? shoot("a.xwd") : still;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      still = shoot("b.xwd");
    }
    return drawn(still) && before == still ? still : "";
  }

 private:
  // A picture with more than one colour in it: the cave, not the black of start-up.
  static bool drawn(const std::string& picture) {
    return !picture.empty() && picture.find_first_not_of(picture[0]) != std::string::npos;
  }

  std::string display_;
  test::ScratchDirectory dir_;
};

// A key tapped faster than a tick (xdotool sends its press and release at once) is
// still seen by the tick: a tapped Left (the arrow that turns, as Delete does) turns
// the view at rest a little.
TEST_F(WindowOnX, TapShorterThanATickIsSeen) {
  WindowShots shots(display_);
  Outcome r = Session([&](pid_t pid) {
    const std::string still = shots.atRest();
    ASSERT_FALSE(still.empty()) << "the view never came to rest";
    EXPECT_EQ(X("xdotool key --delay 0 Left"), 0);
    // The turn shows within a few frames; give a loaded machine 1.5 s (well before the
    // attract mode would start moving the view after seven idle seconds).
    std::string turned = still;
    for (int look = 0; look < 10 && turned == still; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      turned = shots.shoot("c.xwd");
    }
    EXPECT_FALSE(still == turned) << "the tap was not seen";
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

#if GROTTO_X11  // the X server's scaling is built with X11's libraries
// Under a software GL driver grotto presents through the X server's scaling; the
// window's own surface, scaled by grotto, is the other way. Both show each window
// pixel the frame's pixel under its centre: the same picture, at a whole and at an
// uneven scale, in a window and with the letterbox of integer scaling.
TEST_F(WindowOnX, XServerScalingShowsWhatTheSurfaceShows) {
  struct Size {
    const char* name;
    const char* args;
  };
  const Size sizes[] = {
      {"3x: 960x720", "--scale 3"},
      {"2x, an uneven 400 rows into 480", "--scale 2"},
      {"3x with integer scaling", "--scale 3 --integer-scaling"},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.name);
    std::string pictures[2], paths[2];
    const char* present[2] = {"", " --present surface"};
    for (int i = 0; i < 2; ++i) {
      WindowShots shots(display_);
      Outcome r = Session(
          [&](pid_t pid) {
            pictures[i] = shots.atRest();
            kill(pid, SIGTERM);
          },
          "", std::string(size.args) + present[i] + " --verbose");
      EXPECT_EQ(r.status, 0) << r.err;
      size_t at = r.err.find("presenting through ");
      paths[i] = at == std::string::npos ? "" : r.err.substr(at, r.err.find('\n', at) - at);
    }
    EXPECT_EQ(paths[0], "presenting through the X server's scaling (MIT-SHM, RENDER)");
    EXPECT_EQ(paths[1], "presenting through the window's surface");
    ASSERT_FALSE(pictures[0].empty()) << "the view never came to rest";
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the two paths show different pictures";
  }
}

// A server the X scaling cannot use (here one without shared memory, as a display on
// another machine is for us) gets the window's surface instead, and the cave.
TEST_F(WindowOnX, WithoutSharedMemoryTheSurfaceShowsTheCave) {
  XServer bare({"-extension", "MIT-SHM"});
  ASSERT_FALSE(bare.display().empty()) << "cannot start Xvfb without MIT-SHM";
  display_ = bare.display();
  WindowShots shots(display_);
  std::string picture;
  Outcome r = Session(
      [&](pid_t pid) {
        picture = shots.atRest();
        kill(pid, SIGTERM);
      },
      "", "--verbose");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("grotto: not scaling in the X server: the X server has no shared memory (MIT-SHM)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("grotto: presenting through the window's surface\n"), std::string::npos) << r.err;
  EXPECT_FALSE(picture.empty()) << "the view never came to rest";
}
#endif

// --- Gamepad, pause, volume and what the window tells ---------------------------------

// Pixels of an xwd picture (TopOfPicture) that are exactly this colour.
int CountColour(const std::string& picture, uint8_t r, uint8_t g, uint8_t b) {
  int n = 0;
  for (size_t i = 0; i + 4 <= picture.size(); i += 4) {
    if (static_cast<uint8_t>(picture[i + 2]) == r && static_cast<uint8_t>(picture[i + 1]) == g &&
        static_cast<uint8_t>(picture[i]) == b) {
      ++n;
    }
  }
  return n;
}
// The ink of the window's messages and of "paused" (white), of a failure's message, and
// the recording's dot.
int Ink(const std::string& picture) { return CountColour(picture, 255, 255, 255); }
int FailureInk(const std::string& picture) { return CountColour(picture, 255, 150, 120); }
int Dot(const std::string& picture) { return CountColour(picture, 225, 25, 25); }

std::vector<host::KeyByte> KeyFileBytes(const std::string& path) {
  host::KeyFile keys;
  std::string error;
  EXPECT_TRUE(host::ReadKeyFile(path, keys, error)) << error;
  return keys.bytes;
}

// The recording in `dir` (k.keys, w.y4m, w.wav) replayed headless: the same frames
// and sound, byte for byte.
void ExpectTheReplayMatches(const test::ScratchDirectory& dir) {
  pid_t replay = test::Spawn({kGrotto, "--headless", "--data", dir.path(), "--replay", dir.file("k.keys"), "--video",
                              dir.file("h.y4m"), "--wav", dir.file("h.wav")},
                             {}, dir.file("h.out"), dir.file("h.err"));
  ASSERT_EQ(test::Wait(replay, std::chrono::seconds(120)), 0) << Slurp(dir.file("h.err"));
  const std::string live = Slurp(dir.file("w.y4m")), again = Slurp(dir.file("h.y4m"));
  EXPECT_GT(live.size(), 100u * (320 * 400 * 3 / 2)) << "more than a hundred frames";
  EXPECT_TRUE(live == again) << "video: " << live.size() << " bytes live, " << again.size() << " replayed";
  EXPECT_TRUE(Slurp(dir.file("w.wav")) == Slurp(dir.file("h.wav"))) << "the sound differs";
}

const char kRecordArgs[] = " --record k.keys --video w.y4m --wav w.wav";

// A gamepad of SDL's making (tests/host/virtual_pad.cpp), plugged in once the window is
// open: its left stick half forward holds Home for half of the time, it goes away and
// comes again, and its Start ends the flight; the key file holds the keys the machine
// got, and replayed headless they make the very frames and sound.
TEST_F(WindowOnX, AGamepadFliesAndItsFlightReplaysHeadless) {
  test::ScratchDirectory dir;
  const std::string timetable =
      "2000:plug;3000:lefty=-0.62;5000:lefty=0;5500:unplug;6000:plug;6500:start=1;6600:start=0";
  Outcome r = Session([](pid_t) {}, "", kRecordArgs,
                      {&dir, "", std::string(GROTTO_VIRTUAL_PAD) + " '" + timetable + "' --"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t plugged = 0;
  for (size_t at = r.err.find("grotto: gamepad: grotto test pad\n"); at != std::string::npos;
       at = r.err.find("grotto: gamepad: grotto test pad\n", at + 1)) {
    ++plugged;
  }
  EXPECT_EQ(plugged, 2u) << r.err;
  EXPECT_NE(r.err.find("grotto: grotto test pad went away\n"), std::string::npos) << r.err;

  // 0.62 of the stick's travel is half past its dead zone (0.24): Home's makes and
  // breaks come a tick apart, and it is held half of the time from the first to the last.
  const std::vector<host::KeyByte> bytes = KeyFileBytes(dir.file("k.keys"));
  pc::Nanos held = 0, first = 0, last = 0;
  std::optional<pc::Nanos> madeAt;
  int makes = 0;
  bool esc = false;
  for (const host::KeyByte& b : bytes) {
    if (b.value == 0x47) {
      if (makes++ == 0) first = b.time;
      madeAt = b.time;
    } else if (b.value == 0xC7 && madeAt) {
      held += b.time - *madeAt;
      last = b.time;
      madeAt.reset();
    }
    esc = esc || b.value == 0x01;
  }
  EXPECT_GT(makes, 40) << "two seconds of a half-deflected stick";
  ASSERT_GT(last, first);
  const double share = static_cast<double>(held) / static_cast<double>(last - first);
  EXPECT_GT(share, 0.35);
  EXPECT_LT(share, 0.65);
  EXPECT_TRUE(esc) << "Start is Esc";
  ExpectTheReplayMatches(dir);
}

// P pauses: the picture stays, with "paused" drawn over it, and the machine's time stands
// still, so the keys before and after the pause lie less apart in the key file than on the
// wall clock; a recording across the pause replays byte for byte.
TEST_F(WindowOnX, PauseStopsTheMachinesTimeAndARecordingAcrossItReplays) {
  test::ScratchDirectory dir;
  WindowShots shots(display_);
  std::string running, pausedA, pausedB;
  std::chrono::steady_clock::time_point homeAt, endAt;
  Outcome r = Session(
      [&](pid_t) {
        running = shots.shoot("r.xwd");
        homeAt = std::chrono::steady_clock::now();
        EXPECT_EQ(X("xdotool key Home"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(X("xdotool key p"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        pausedA = shots.shoot("p1.xwd");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        pausedB = shots.shoot("p2.xwd");
        EXPECT_EQ(X("xdotool key p"), 0);
        endAt = std::chrono::steady_clock::now();
        EXPECT_EQ(X("xdotool key End"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        HoldEsc();
      },
      "", kRecordArgs, {&dir, "", kGrotto});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Ink(running), 0) << "white where nothing is drawn over the picture";
  EXPECT_GT(Ink(pausedA), 100) << "no \"paused\" over the picture";
  EXPECT_TRUE(pausedA == pausedB) << "the picture moved while paused";
  std::optional<pc::Nanos> home, end;
  for (const host::KeyByte& b : KeyFileBytes(dir.file("k.keys"))) {
    if (b.value == 0x47 && !home) home = b.time;
    if (b.value == 0x4F && !end) end = b.time;
  }
  ASSERT_TRUE(home && end) << Slurp(dir.file("k.keys"));
  ASSERT_GT(*end, *home);
  const double wall = std::chrono::duration<double>(endAt - homeAt).count();
  const double machine = static_cast<double>(*end - *home) / 1e9;
  EXPECT_GT(wall, 2.0);
  EXPECT_LT(machine, wall - 1.5) << "the machine's time went on while paused";
  ExpectTheReplayMatches(dir);
}

// The volume is the window's: at 0 the audio device gets silence while the WAV holds
// the card's sound as the program made it; at 100 the device gets it too. (SDL's disk
// driver writes what the device gets into a file.)
TEST(WindowHost, VolumeIsTheDevicesAloneNotTheCards) {
  for (int volume : {0, 100}) {
    SCOPED_TRACE(volume);
    test::ScratchDirectory dir;
    test::FixtureScene().writeTo(dir.path());
    Outcome r = StartAndSignal({"--data", dir.path(), "--volume", std::to_string(volume), "--wav", dir.file("card.wav")},
                               {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("device.raw")},
                               SIGTERM, std::chrono::milliseconds(3000), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string device = Slurp(dir.file("device.raw")), card = Slurp(dir.file("card.wav"));
    ASSERT_GT(device.size(), 4u * 8000) << "the device got less than a quarter of a second";
    ASSERT_GT(card.size(), 44u + 22222);
    EXPECT_NE(card.find_first_not_of('\x80', 44), std::string::npos) << "the card played silence";
    EXPECT_EQ(device.find_first_not_of('\0') == std::string::npos, volume == 0);
  }
}

// F12's message, F9's and the recording's dot are drawn over the picture in the window,
// never into the machine's frames: the video recorded meanwhile is a headless replay's.
TEST_F(WindowOnX, MessagesAndTheRecordingDotAreOverThePictureNeverInIt) {
  test::ScratchDirectory dir;
  WindowShots shots(display_);
  std::string rest, told, after, title;
  Outcome r = Session(
      [&](pid_t) {
        rest = shots.atRest();
        title = XOut("xdotool search --name '^grotto' getwindowname");
        EXPECT_EQ(X("xdotool key F12"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        told = shots.shoot("told.xwd");
        std::this_thread::sleep_for(std::chrono::milliseconds(2400));
        after = shots.shoot("after.xwd");
        HoldEsc();
      },
      "", kRecordArgs, {&dir, "", kGrotto});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(rest.empty()) << "the view never came to rest";
  EXPECT_EQ(title, "grotto - recording\n");
  EXPECT_GT(Dot(rest), 50) << "no red dot while recording";
  EXPECT_EQ(Ink(rest), 0);
  EXPECT_GT(Ink(told), 100) << "F12's message is not over the picture";
  EXPECT_TRUE(after == rest) << "the message stays longer than its two seconds";
  EXPECT_NE(r.err.find("grotto: saved grotto-0000.png\n"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("grotto-0000.png")));
  ExpectTheReplayMatches(dir);
}

// A screenshot that cannot be written (into /proc) is told over the picture as a failure.
TEST_F(WindowOnX, AFailureToWriteIsToldOverThePicture) {
  WindowShots shots(display_);
  std::string told;
  Outcome r = Session(
      [&](pid_t pid) {
        EXPECT_EQ(X("xdotool key F12"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        told = shots.shoot("told.xwd");
        kill(pid, SIGTERM);
      },
      "", "", {nullptr, "/proc", kGrotto});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("grotto: screenshot: "), std::string::npos) << r.err;
  EXPECT_GT(FailureInk(told), 100) << "the failure is not over the picture";
}

// The scale rule alone: the width or the height may be the one that limits it, an exact
// fit fits, and a screen smaller than 320x240 still gets scale 1.
TEST(WindowScale, LargestWholeMultipleThatFitsOrTheOneAskedForIfSmaller) {
  struct Case {
    int requested, width, height, scale;
  };
  const Case cases[] = {
      {0, 1920, 1080, 4}, {0, 2560, 1440, 6}, {0, 1920, 1440, 6}, {0, 3840, 1000, 4}, {0, 1000, 2000, 3},
      {0, 300, 200, 1},   {5, 1920, 1080, 4}, {2, 1920, 1080, 2}, {16, 7680, 4320, 16}, {0, 7680, 4320, 18},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::WindowScale(c.requested, c.width, c.height), c.scale)
        << c.requested << " on " << c.width << "x" << c.height;
  }
}

// The window opens at the largest whole multiple of 320x240 that fits the screen,
// however large the screen; a --scale that does not fit is reduced to the largest
// that does, with a line that says so.
TEST_F(WindowOnX, WindowIsTheLargestWholeScaleThatFits) {
  struct Case {
    const char* screen;
    const char* args;
    const char* size;  // the window's, as xwininfo reports it
    const char* says;  // grotto's line on stderr, or "" for none
  };
  const Case cases[] = {
      {"1024x768x24", "", "960x720", ""},
      {"2560x1440x24", "", "1920x1440", ""},
      {"1920x1080x24", "--scale 5", "1280x960",
       "grotto: a scale of 5 (1600x1200) does not fit the screen's usable 1920x1080: the window opens at 4 "
       "(1280x960)\n"},
      {"1920x1080x24", "--scale 2", "640x480", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.args);
    XServer screen({}, c.screen);
    ASSERT_FALSE(screen.display().empty()) << "cannot start Xvfb at " << c.screen;
    display_ = screen.display();
    std::string size;
    Outcome r = Session(
        [&](pid_t pid) {
          size = WindowSize();
          kill(pid, SIGTERM);
        },
        "", c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(size, c.size);
    if (*c.says) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("does not fit"), std::string::npos) << r.err;
    }
  }
}

// The window carries grotto's own icon (64x64, the desktop's icon drawn at that size),
// so a window manager shows it rather than a generic one.
TEST_F(WindowOnX, WindowHasGrottosIcon) {
  std::string property;
  Outcome r = Session([&](pid_t pid) {
    property = Output("DISPLAY=" + display_ + " xprop -name grotto -notype 32c _NET_WM_ICON");
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  // "_NET_WM_ICON = 64, 64, ARGB, ARGB, ...": each pixel one 32-bit number.
  std::vector<uint32_t> values;
  size_t eq = property.find('=');
  ASSERT_NE(eq, std::string::npos) << property;
  std::istringstream numbers(property.substr(eq + 1));
  std::string item;
  while (std::getline(numbers, item, ',')) values.push_back(static_cast<uint32_t>(std::stoul(item)));
  ASSERT_EQ(values.size(), 2u + 64 * 64);
  EXPECT_EQ(values[0], 64u);
  EXPECT_EQ(values[1], 64u);
  const std::vector<uint8_t> rgba = icon::DrawIcon(64);
  int differing = 0;
  for (size_t i = 0; i < 64 * 64; ++i) {
    const uint8_t* p = &rgba[4 * i];
    const uint32_t argb = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    differing += values[2 + i] != argb;
  }
  EXPECT_EQ(differing, 0);
}

// A scale from grotto.conf in $XDG_CONFIG_HOME/grotto sizes the window; the command
// line's wins over it.
TEST_F(WindowOnX, ConfigFileScaleSizesTheWindowAndTheCommandLineWins) {
  test::ScratchDirectory config;
  std::filesystem::create_directories(config.file("grotto"));
  const std::string text = "scale = 2\n";
  config.write("grotto/grotto.conf", std::vector<uint8_t>(text.begin(), text.end()));
  const std::pair<const char*, const char*> cases[] = {{"", "640x480"}, {"--scale 1", "320x240"}};
  for (const auto& [args, size] : cases) {
    SCOPED_TRACE(args);
    std::string seen;
    Outcome r = Session(
        [&](pid_t pid) {
          seen = WindowSize();
          kill(pid, SIGTERM);
        },
        "XDG_CONFIG_HOME=" + config.path(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(seen, size);
  }
}

// A key bound in the config flies: J does nothing for the program (its own code is no
// flight key), bound to turn-left it turns the view at rest.
TEST_F(WindowOnX, AReboundKeyFlies) {
  test::ScratchDirectory config;
  const std::string text = "key.turn-left = KeyJ\n";
  config.write("grotto.conf", std::vector<uint8_t>(text.begin(), text.end()));
  for (bool bound : {false, true}) {
    SCOPED_TRACE(bound ? "bound" : "not bound");
    WindowShots shots(display_);
    bool turned = false;
    Outcome r = Session(
        [&](pid_t pid) {
          const std::string still = shots.atRest();
          ASSERT_FALSE(still.empty()) << "the view never came to rest";
          EXPECT_EQ(X("xdotool keydown j"), 0);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          EXPECT_EQ(X("xdotool keyup j"), 0);
          for (int look = 0; look < 5 && !turned; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            turned = shots.shoot("c.xwd") != still;
          }
          kill(pid, SIGTERM);
        },
        "", bound ? "--config " + config.file("grotto.conf") : "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(turned, bound);
  }
}

// Gamepad buttons bound in the config: X (nothing by default) turns left, B quits, and
// Start, quit's button by default, no longer does. The key file holds what the machine
// got: X's press and release as keypad Del's make and break, then Esc only at B, a second
// after Start.
TEST_F(WindowOnX, ReboundGamepadButtonsFlyAndQuit) {
  test::ScratchDirectory dir;
  const std::string text = "key.turn-left = pad.x\nkey.quit = pad.b\n";
  dir.write("pad.conf", std::vector<uint8_t>(text.begin(), text.end()));
  const std::string timetable = "1500:plug;3000:x=1;3400:x=0;3500:start=1;3600:start=0;4600:b=1;4700:b=0";
  Outcome r = Session([](pid_t) {}, "", "--config " + dir.file("pad.conf") + " --record k.keys",
                      {&dir, "", std::string(GROTTO_VIRTUAL_PAD) + " '" + timetable + "' --"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<pc::Nanos> turnMade, turnBroken, esc;
  for (const host::KeyByte& b : KeyFileBytes(dir.file("k.keys"))) {
    if (b.value == 0x53 && !turnMade) turnMade = b.time;
    if (b.value == 0xD3 && !turnBroken) turnBroken = b.time;
    if (b.value == 0x01 && !esc) esc = b.time;
  }
  ASSERT_TRUE(turnMade && turnBroken && esc) << Slurp(dir.file("k.keys"));
  EXPECT_GT(*turnBroken - *turnMade, 300'000'000) << "X held for 0.4 s";
  EXPECT_GT(*esc - *turnBroken, 700'000'000) << "Esc came at Start, not at B";
}

// F12 saves into the capture folder, made when it is not there yet.
TEST_F(WindowOnX, F12SavesIntoTheCaptureFolder) {
  test::ScratchDirectory dir;
  const std::string folder = dir.file("shots/grotto");
  Outcome r = Session(
      [&](pid_t pid) {
        EXPECT_EQ(X("xdotool search --name '^grotto$' windowfocus --sync key F12"), 0);
        for (int look = 0; look < 50 && !std::filesystem::exists(folder + "/grotto-0000.png"); ++look) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGTERM);
      },
      "", "--set capture-dir=" + folder);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/grotto-0000.png")) << r.err;
  EXPECT_NE(r.err.find("grotto: saved " + folder + "/grotto-0000.png\n"), std::string::npos) << r.err;
}

}  // namespace
