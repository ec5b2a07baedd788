// wayland_test.cpp -- the window host on Wayland: grotto under a headless compositor
// (cage, wlroots' headless backend drawing with pixman), run as an ordinary user, as
// a desktop session would: it presents the cave, and SIGTERM or the compositor's end
// runs the program's own shutdown with status 0.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_scene.h"
#include "tests/support/platform_fixture.h"
#include "tests/support/spawn.h"

namespace {

using namespace std::chrono_literals;

const std::string kGrotto = std::string(GROTTO_BINARY_DIR) + "/grotto";
// The user the compositor and grotto run as when the tests run as root (a compositor
// is no root's program, and the runtime directory must be the user's own).
const char kUser[] = "grotto-test";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Until `done` holds or `limit` passes; whether it held.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

class WaylandWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() == 0) {
      // Root runs the session as an ordinary user of its own, made here the first time.
      if (!getpwnam(kUser)) {
        const std::string add = std::string("useradd --system --user-group --no-create-home --home-dir /nonexistent "
                                            "--shell /usr/sbin/nologin ") + kUser + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(add.c_str()), 0) << "cannot make the user " << kUser << " (useradd)";
      }
      const passwd* user = getpwnam(kUser);
      ASSERT_NE(user, nullptr);
      uid_ = user->pw_uid;
      gid_ = user->pw_gid;
      as_ = {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_), "--clear-groups"};
      ASSERT_EQ(chown(dir_.path().c_str(), uid_, gid_), 0);
      // The build tree may lie where the user cannot reach (a clone in a private temporary
      // folder): the user runs a copy of grotto from the test's own folder.
      exe_ = dir_.file("grotto");
      std::error_code ec;
      ASSERT_TRUE(std::filesystem::copy_file(kGrotto, exe_, ec)) << kGrotto << ": " << ec.message();
      ASSERT_EQ(chmod(exe_.c_str(), 0755), 0);
    }
    test::FixtureScene().writeTo(dir_.path());
    runtime_ = dir_.file("runtime");
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(runtime_.c_str(), uid_, gid_), 0);
      for (const char* f : {"scene1.rgb", "scene1.shd", "scene1.ft", "scene1.f3d", "scene1.ct", "scene1.c3d",
                            "little.fnt", "gtheme01.dm"}) {
        chmod(dir_.file(f).c_str(), 0644);
      }
    }
  }

  void TearDown() override {
    if (cage_ > 0) {
      kill(cage_, SIGKILL);
      test::Wait(cage_, 10s);
    }
  }

  // Starts cage with grotto in it (stdout and stderr into out.txt and err.txt, its pid
  // into pid, its status into status when it ends), and waits for the first picture.
  void start() {
    // The shell ignores the signals cage sends its client at the end, so that it is
    // there to write grotto's status.
    const std::string script = "cd " + dir_.path() + " && { " + exe_ + " --data " + dir_.path() +
                               " --verbose >out.txt 2>err.txt & echo $! >pid; trap '' TERM HUP INT; wait $!; "
                               "echo $? >status; }";
    std::vector<std::string> args = as_;
    args.insert(args.end(), {"cage", "--", "/bin/sh", "-c", script});
    cage_ = test::Spawn(args,
                        {"XDG_RUNTIME_DIR=" + runtime_, "HOME=" + dir_.path(), "WAYLAND_DISPLAY=", "DISPLAY=",
                         "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                         "SDL_VIDEODRIVER=wayland", "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=detect_leaks=0"},
                        dir_.file("cage.out"), dir_.file("cage.err"));
    ASSERT_GT(cage_, 0) << "cannot start cage (the cage package)";
    const bool presented = WaitFor([&] { return Slurp(dir_.file("err.txt")).find("the first picture presented") !=
                                                std::string::npos || !Slurp(dir_.file("status")).empty(); },
                                   30s);
    ASSERT_TRUE(presented) << "no picture within 30 s\ngrotto: " << Slurp(dir_.file("err.txt"))
                           << "\ncage: " << Slurp(dir_.file("cage.err"));
    ASSERT_EQ(Slurp(dir_.file("status")), "") << "grotto ended at once: " << Slurp(dir_.file("err.txt"));
    grotto_ = std::atoi(Slurp(dir_.file("pid")).c_str());
    ASSERT_GT(grotto_, 0);
  }

  // grotto's exit status once it has ended, or -1 after 30 s.
  int status() {
    if (!WaitFor([&] { return !Slurp(dir_.file("status")).empty(); }, 30s)) return -1;
    return std::atoi(Slurp(dir_.file("status")).c_str());
  }

  void expectItsOwnShutdown() {
    const std::string out = Slurp(dir_.file("out.txt")), err = Slurp(dir_.file("err.txt"));
    EXPECT_TRUE(EndsWith(out, "\nA flight through a cave of voxels, on a PC of its own.\n")) << out;
    EXPECT_NE(err.find("grotto: presenting through "), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot"), std::string::npos) << err;
  }

  test::ScratchDirectory dir_;
  std::string exe_ = kGrotto;  // the executable the session runs
  std::string runtime_;
  std::vector<std::string> as_;  // the command that runs the next as the user, if any
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t cage_ = -1, grotto_ = -1;
};

TEST_F(WaylandWindow, PresentsAndSigtermRunsTheProgramsShutdown) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(kill(grotto_, SIGTERM), 0);
  EXPECT_EQ(status(), 0) << Slurp(dir_.file("err.txt"));
  expectItsOwnShutdown();
}

// The compositor's end takes the window and the display with it: SDL says so, and
// the program shuts down as after a close.
TEST_F(WaylandWindow, TheCompositorsEndRunsTheProgramsShutdown) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(kill(cage_, SIGTERM), 0);
  EXPECT_EQ(status(), 0) << Slurp(dir_.file("err.txt"));
  expectItsOwnShutdown();
}

}  // namespace
