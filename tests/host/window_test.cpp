// window_test.cpp -- the whole program under the window host, run as a subprocess on
// SDL's dummy video and audio drivers and ended by a signal, as a desktop would.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_scene.h"
#include "tests/support/isolated_grotto.h"
#include "tests/support/platform_fixture.h"

extern char** environ;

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
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argStore{exe};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore(env);
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  int spawned = posix_spawn(&pid, exe.c_str(), &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << exe;
    return r;
  }
  std::this_thread::sleep_for(after);
  if (signal != 0) kill(pid, signal);
  int st = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      ADD_FAILURE() << "grotto did not end within 30 s of the signal";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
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
    EXPECT_NE(r.err.find("need --headless"), std::string::npos) << r.err;
  }
}

}  // namespace
