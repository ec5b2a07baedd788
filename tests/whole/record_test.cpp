// record_test.cpp -- a window session under Xvfb, flown with keys that xdotool sends,
// recorded with --record, --video and --wav, and replayed headless: the same frames,
// sound and console text, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/sound/module_builder.h"
#include "tests/support/fixture_scene.h"
#include "tests/support/platform_fixture.h"
#include "tests/support/spawn.h"
#if GROTTO_FFMPEG
#include "tests/support/video_probe.h"
#endif


namespace {

using namespace std::chrono_literals;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a short command (xdotool) to its end and returns its stdout.
std::string RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const test::ScratchDirectory& dir) {
  pid_t pid = test::Spawn(args, env, dir.file("cmd.out"), dir.file("cmd.err"));
  if (pid < 0 || test::Wait(pid, 30s) != 0) return "";
  return Slurp(dir.file("cmd.out"));
}

// An X server of our own on a display it picks.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = test::Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                 {}, "/dev/null", "/dev/null");
    // -displayfd writes the display number to the descriptor it is given; ours is
    // inherited as is (posix_spawn keeps descriptors open).
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      test::Wait(pid_, 10s);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

const std::string kGrotto = std::string(GROTTO_EXE);

TEST(RecordReplay, AWindowSessionReplaysHeadlessByteForByte) {
  test::ScratchDirectory dir;
  test::FixtureScene().writeTo(dir.path());
  dir.write("gtheme01.dm", test::TinyTune());
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (is it installed? scripts/setup.sh installs it)";
  // (A sanitizer build does not look for leaks here: under a real X server the system
  // libraries SDL loads keep blocks until exit, some from modules already unloaded,
  // which no suppression by name can catch.)
  const std::vector<std::string> env{"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=detect_leaks=0"};

  std::string keys = dir.file("s.keys");
  pid_t grotto = test::Spawn({kGrotto, "--data", dir.path(), "--record", keys, "--video", dir.file("w.y4m"), "--wav",
                        dir.file("w.wav"), "--video-size", "320x240"},
                       env, dir.file("w.out"), dir.file("w.err"), -1, dir.path());
  ASSERT_GT(grotto, 0);
  std::string window;
  for (auto until = std::chrono::steady_clock::now() + 30s; window.empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    window = RunTool({"xdotool", "search", "--name", "^grotto( - recording)?$"}, env, dir);  // recording: it says so
    if (!window.empty()) window = window.substr(0, window.find('\n'));
  }
  ASSERT_FALSE(window.empty()) << "no grotto window appeared: " << Slurp(dir.file("w.err"));
  std::this_thread::sleep_for(500ms);
  // Fly forward, turn, sink, then Esc: the program's own shutdown ends the session.
  // F9 records the middle of it into grotto-0000.* in the current directory.
  auto xdo = [&](std::vector<std::string> a) {
    a.insert(a.begin(), {"xdotool"});
    a.insert(a.begin() + 2, {"--window", window});
    RunTool(a, env, dir);
  };
  xdo({"key", "F9"});
  xdo({"keydown", "Home"});
  std::this_thread::sleep_for(600ms);
  xdo({"keyup", "Home"});
  xdo({"key", "Delete"});
  xdo({"keydown", "Next"});
  std::this_thread::sleep_for(300ms);
  xdo({"keyup", "Next"});
  xdo({"key", "equal"});
  std::this_thread::sleep_for(300ms);
  xdo({"key", "F9"});
  std::this_thread::sleep_for(200ms);
  // A second take, which the session's end finishes.
  xdo({"key", "F9"});
  std::this_thread::sleep_for(200ms);
  // Esc held a little: the program looks at its keys once a frame.
  xdo({"keydown", "Escape"});
  std::this_thread::sleep_for(200ms);
  xdo({"keyup", "Escape"});
  int status = test::Wait(grotto, 60s);
  ASSERT_EQ(status, 0) << Slurp(dir.file("w.err"));

  std::string recorded = Slurp(keys);
  EXPECT_EQ(recorded.rfind("grotto-keys 1\nversion " GROTTO_VERSION "\nsound-card yes\n", 0), 0u) << recorded;
  EXPECT_NE(recorded.find("\nfile scene1.rgb 768 "), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\nbyte 0x47 time "), std::string::npos) << "Home, as xdotool pressed it:\n" << recorded;
  EXPECT_NE(recorded.find("\nbyte 0x01 time "), std::string::npos) << "Esc:\n" << recorded;
  EXPECT_NE(recorded.find("\nend time "), std::string::npos) << recorded;

  pid_t replay = test::Spawn({kGrotto, "--headless", "--data", dir.path(), "--replay", keys, "--video", dir.file("h.y4m"),
                        "--wav", dir.file("h.wav")},
                       {}, dir.file("h.out"), dir.file("h.err"));
  ASSERT_EQ(test::Wait(replay, 120s), 0) << Slurp(dir.file("h.err"));
  EXPECT_EQ(Slurp(dir.file("h.err")), "");
  std::string live = Slurp(dir.file("w.y4m")), again = Slurp(dir.file("h.y4m"));
  EXPECT_GT(live.size(), 100u * (320 * 400 * 3 / 2));  // more than a hundred frames
  EXPECT_TRUE(live == again) << "video: " << live.size() << " bytes live, " << again.size() << " replayed";
  std::string liveSound = Slurp(dir.file("w.wav")), replayedSound = Slurp(dir.file("h.wav"));
  EXPECT_GT(liveSound.size(), 22222u);
  EXPECT_TRUE(liveSound == replayedSound) << "sound: " << liveSound.size() << " bytes live, " << replayedSound.size()
                                          << " replayed";
  EXPECT_EQ(Slurp(dir.file("w.out")), Slurp(dir.file("h.out")));

  // F9: the take's video and sound, and a key file that replays the session to its end.
  // (A build without FFmpeg's libraries records the take's video as raw frames.)
  const std::string video = GROTTO_FFMPEG ? ".mp4" : ".y4m";
  std::string err = Slurp(dir.file("w.err"));
  EXPECT_NE(err.find("grotto: recording to grotto-0000.keys, " + video + " and .wav (F9 stops)\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("grotto: recording stopped: grotto-0000.keys, " + video + " and .wav\n"), std::string::npos) << err;
  EXPECT_NE(err.find("grotto: recording stopped at the end: grotto-0001.keys, " + video + " and .wav\n"),
            std::string::npos)
      << err;
  for (const std::string& ext : {std::string(".keys"), video, std::string(".wav")}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("grotto-0001" + ext))) << ext;
  }
#if GROTTO_FFMPEG
  test::VideoProbe take = test::ProbeVideo(dir.file("grotto-0000.mp4"));
  ASSERT_EQ(take.error, "");
  EXPECT_EQ(take.width, 320);
  EXPECT_EQ(take.height, 240);
  const size_t takeFrames = take.framePts.size();
  EXPECT_TRUE(take.hasAudio);
#else
  const std::string take = Slurp(dir.file("grotto-0000.y4m"));
  const size_t takeFrames = (take.size() - take.find('\n') - 1) / (6 + 320 * 400 * 3 / 2);
#endif
  EXPECT_GT(takeFrames, 35u);                                // half a second at least
  EXPECT_LT(takeFrames, live.size() / (320 * 400 * 3 / 2));  // less than the session
  EXPECT_GT(Slurp(dir.file("grotto-0000.wav")).size(), 44u + 11111);
  std::string takeKeys = Slurp(dir.file("grotto-0000.keys"));
  EXPECT_EQ(takeKeys.rfind("grotto-keys 1\n", 0), 0u);
  EXPECT_NE(takeKeys.find("\nend time "), std::string::npos) << takeKeys;
  pid_t again2 = test::Spawn({kGrotto, "--headless", "--data", dir.path(), "--replay", dir.file("grotto-0000.keys")}, {},
                       dir.file("t.out"), dir.file("t.err"));
  EXPECT_EQ(test::Wait(again2, 120s), 0) << Slurp(dir.file("t.err"));
}

TEST(RecordReplay, AFileTheWindowCannotWriteIsNamedBeforeTheRun) {
  test::ScratchDirectory dir;
  test::FixtureScene().writeTo(dir.path());
  for (const char* option : {"--record", "--video"}) {
    const std::string video = GROTTO_FFMPEG ? ".mp4" : ".y4m";
    std::string path = dir.file(std::string("none/x") + (std::string(option) == "--video" ? video : ".keys"));
    pid_t pid = test::Spawn({kGrotto, "--data", dir.path(), option, path}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"},
                      dir.file("out"), dir.file("err"));
    ASSERT_GT(pid, 0);
    int status = test::Wait(pid, 60s);
    std::string err = Slurp(dir.file("err"));
    EXPECT_EQ(status, 2) << option << ": " << err;
    EXPECT_NE(err.find(path + ": "), std::string::npos) << option << ": " << err;
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << option << ": " << err;
    EXPECT_EQ(Slurp(dir.file("out")), "") << option;
  }
}

}  // namespace
