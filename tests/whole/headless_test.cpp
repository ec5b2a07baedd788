// headless_test.cpp -- the whole program under the headless host, run as a subprocess:
// console text, exit status, determinism and the recordings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/image/png.h"
#include "tests/sound/module_builder.h"
#include "tests/support/devices.h"
#include "tests/support/fixture_scene.h"
#include "tests/support/isolated_grotto.h"
#include "tests/support/platform_fixture.h"
#if GROTTO_FFMPEG
#include "tests/support/video_probe.h"
#endif

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs grotto (`exe`, the build's by default) with `args` (already shell-quoted where
// needed) and captures both streams. A run that hangs is ended after 120 s (status 124).
Outcome Grotto(const std::string& args, const std::string& errFile, const std::string& exe = GROTTO_EXE) {
  Outcome r;
  std::string cmd = "timeout 120 " + exe + " " + args + " 2>" + errFile;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(errFile);
  std::stringstream ss;
  ss << e.rdbuf();
  r.err = ss.str();
  return r;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FixtureScene().writeTo(dir_.path());
    dir_.write("gtheme01.dm", test::TinyTune());
  }
  Outcome grotto(const std::string& args) { return Grotto("--headless --data " + dir_.path() + " " + args, dir_.file("err.txt")); }
  test::ScratchDirectory dir_;
};

const char kBanner[] = "grotto " GROTTO_VERSION "\nA flight through a cave of voxels, on a PC of its own.\n";
const char kSoundLines[] =
    "SFX_INIT: Sound card initialisation\nSFX_CALC: Digital effects ...\nSFX_CALC: Volume interpolation ...\n";

TEST_F(HeadlessTest, StartUpAndShutdownTextInOrderBannerLast) {
  Outcome r = grotto("--ticks 30");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected = std::string(kSoundLines) + "_3D_CALC: 645320 bytes allocated for tables\n" +
                         "_3D_CALC: Trigonometry ...\n" + "_3D_CALC: Delta Z-Table ...\n" +
                         "_3D_CALC: Height-divide Table ...\n" + "_3D_CALC: Shading ...\n" + kBanner;
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// A file in none of the data directories: the program's own line, and grotto's naming
// where it looked and the tool that writes the file. (The default data here is a
// directory of the test's own, holding the font and the music only.)
TEST_F(HeadlessTest, AFileFoundNowhereGivesTheProgramsLineAndWhereGrottoLooked) {
  const std::string exe = test::IsolatedGrotto(dir_, GROTTO_EXE, {"little.fnt", "gtheme01.dm"});
  const std::string defaults = dir_.file("bin/data");
  struct Case {
    const char* name;
    const char* programLine;
    const char* tool;
  } cases[] = {
      {"scene1.shd", "SCENE: cannot open scene1.shd: No such file or directory\n", "grotto-mkscene --out DIR"},
      {"gtheme01.dm", "MUSIC: cannot open gtheme01.dm: No such file or directory\n", "grotto-mkmusic --out DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file(c.name));
    std::filesystem::remove(dir_.file("bin/data/") + c.name);
    Outcome r = Grotto("--headless --data " + dir_.path() + " --ticks 30", dir_.file("err.txt"), exe);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kSoundLines) + c.programLine);
    EXPECT_EQ(r.err, std::string("grotto: ") + c.name + " is in none of the data directories (" + dir_.path() +
                         ", " + defaults + "); " + c.tool + " writes it\n");
    SetUp();
  }
}

// A data file that is a directory or a FIFO (which would block its reader for ever) is
// not read: the program's "cannot open" line and status 1, and a line from grotto.
TEST_F(HeadlessTest, ADataFileThatIsNoRegularFileIsRefused) {
  struct Case {
    const char* name;
    bool fifo;
    const char* programLine;
  } cases[] = {
      {"scene1.rgb", false, "SCENE: cannot open scene1.rgb: not a regular file\n"},
      {"gtheme01.dm", true, "MUSIC: cannot open gtheme01.dm: not a regular file\n"},
      {"little.fnt", true, "FONT: cannot open little.fnt: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file(c.name));
    if (c.fifo) {
      ASSERT_EQ(mkfifo(dir_.file(c.name).c_str(), 0644), 0);
    } else {
      std::filesystem::create_directory(dir_.file(c.name));
    }
    Outcome r = grotto("--ticks 30");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find(c.programLine), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(std::string("grotto: ") + c.name + ": " + dir_.file(c.name) + " is not a regular file"),
              std::string::npos)
        << r.err;
    std::filesystem::remove(dir_.file(c.name));
    SetUp();
  }
}

// Data files shorter than what the program reads from them: the program runs on what
// they hold, as before, and grotto says once per file, on stderr, which were short.
TEST_F(HeadlessTest, AShortDataFileIsNamedOnceOnStderr) {
  const Outcome whole = grotto("--ticks 30");
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "") << "whole files: nothing to say";
  std::vector<uint8_t> module = test::TinyTune();
  module.resize(1000);
  dir_.write("scene1.rgb", std::vector<uint8_t>(100, 7));
  dir_.write("little.fnt", {});
  dir_.write("gtheme01.dm", module);
  const Outcome r = grotto("--ticks 30 --verbose");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, whole.out) << "the program's console text is its own";
  struct Case {
    const char* name;
    const char* holds;
  } cases[] = {
      {"scene1.rgb", " holds 100 bytes, fewer than the 768 the program read from it\n"},
      {"little.fnt", " holds 0 bytes, fewer than the 32896 the program read from it\n"},
      {"gtheme01.dm", " holds 1000 bytes, fewer than the "},
  };
  for (const Case& c : cases) {
    const std::string line = std::string("grotto: ") + c.name + ": " + dir_.file(c.name) + c.holds;
    const size_t at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << line << "\nin:\n" << r.err;
    EXPECT_EQ(r.err.find(std::string("grotto: ") + c.name + ": " + dir_.file(c.name) + " holds", at + 1), std::string::npos)
        << "once: " << r.err;
  }
}

TEST_F(HeadlessTest, WithoutASoundCardTheProgramRunsSilent) {
  Outcome r = grotto("--ticks 30 --no-sound");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, std::strlen(kSoundLines)), kSoundLines);
  EXPECT_EQ(r.out.substr(r.out.size() - std::strlen(kBanner)), kBanner);
}

// The card's bytes, recorded at its rate: silence until the first row of the music,
// then the music. The build's own module when it made one, else a small one.
TEST_F(HeadlessTest, WavHoldsTheCardsBytesAtItsRateAndTheMusic) {
  std::filesystem::path built = std::filesystem::path(GROTTO_EXE).parent_path().parent_path() / "data" / "gtheme01.dm";
  std::error_code ec;
  if (std::filesystem::exists(built, ec)) {
    std::filesystem::copy_file(built, dir_.file("gtheme01.dm"), std::filesystem::copy_options::overwrite_existing, ec);
  }
  std::string wav = dir_.file("music.wav");
  Outcome r = grotto("--ticks 180 --stats --wav " + wav);
  ASSERT_EQ(r.status, 0) << r.err;
  double machineSeconds = 0;
  ASSERT_EQ(std::sscanf(r.err.c_str(), "grotto: %lf s of machine time", &machineSeconds), 1) << r.err;
  std::string data = Slurp(wav);
  ASSERT_GT(data.size(), 44u);
  auto le32 = [&data](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8 |
                                 static_cast<uint8_t>(data[at + 2]) << 16 | static_cast<uint8_t>(data[at + 3]) << 24);
  };
  EXPECT_EQ(le32(24), 22222u);
  const uint32_t bytes = le32(40);
  // The card plays from InitSound to InitSound(0), which is all of the run but a few ms.
  EXPECT_NEAR(bytes / machineSeconds, 22222.0, 22222.0 * 0.01) << bytes << " bytes in " << machineSeconds << " s";
  const std::string samples = data.substr(44, bytes);
  EXPECT_EQ(samples.substr(0, 370), std::string(370, '\x80')) << "the buffer's silence fill plays first";
  const size_t music = 22222 / 5;  // a fifth of a second in: the first row has played
  EXPECT_NE(samples.substr(music), std::string(samples.size() - music, '\x80')) << "the music is heard";
}

// The PCM bytes of a WAV file the project wrote (a 44-byte header, then the data).
std::string WavData(const std::string& path) {
  std::string data = Slurp(path);
  if (data.size() < 44) return {};
  uint32_t bytes = 0;
  for (int i = 3; i >= 0; --i) bytes = bytes << 8 | static_cast<uint8_t>(data[40 + i]);
  return data.substr(44, bytes);
}

// One mixer: grotto-mkmusic --render plays a module through the program's own sound
// system, so its render and grotto's card agree byte for byte from the card's first
// byte (the silence fill of the DMA buffer), with no offset. Only the last byte may
// differ: shutdown turns the speaker off a few microseconds before it halts the card,
// and a sample period that ends in between plays silence.
TEST_F(HeadlessTest, WavIsTheMusicToolsRenderOfTheSameModule) {
  std::vector<uint8_t> loop(20);
  for (size_t i = 0; i < loop.size(); ++i) loop[i] = static_cast<uint8_t>(i < 10 ? 40 + 9 * i : 216 - 9 * (i - 10));
  test::ModuleBuilder m;
  m.instrument(3, loop, 1);  // a 19-byte loop: several wraps in every block
  m.event(0, 0, 60, 40, 3);
  struct Case {
    const char* what;
    std::vector<uint8_t> module;
  } cases[] = {
      {"one note on a 20-byte looping sample", m.bytes()},
      {"the default module", [] {
         std::ifstream in(std::string(GROTTO_DATA_DIR) + "/gtheme01.dm", std::ios::binary);
         return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.module.empty());
    dir_.write("gtheme01.dm", c.module);
    Outcome r = grotto("--ticks 240 --wav " + dir_.file("card.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string card = WavData(dir_.file("card.wav"));
    ASSERT_GT(card.size(), 22222u * 4);  // four seconds of the run and its shutdown
    std::string cmd = std::string(GROTTO_MKMUSIC_EXE) + " --render " + dir_.file("tool.wav") + " --seconds " +
                      std::to_string(card.size() / 22222 + 1) + " --module " + dir_.file("gtheme01.dm") +
                      " >/dev/null 2>" + dir_.file("err.txt");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir_.file("err.txt"));
    std::string tool = WavData(dir_.file("tool.wav"));
    ASSERT_GE(tool.size(), card.size());
    size_t differ = 0, first = card.size();
    for (size_t i = 0; i + 1 < card.size(); ++i) {
      if (card[i] != tool[i]) ++differ, first = std::min(first, i);
    }
    EXPECT_EQ(differ, 0u) << "first at byte " << first << " of " << card.size();
    EXPECT_TRUE(card.back() == tool[card.size() - 1] || card.back() == '\x80');
    EXPECT_NE(card.substr(22222), std::string(card.size() - 22222, '\x80')) << "the music is heard";
  }
}

TEST_F(HeadlessTest, TwoRunsGiveIdenticalOutput) {
  std::string a = dir_.file("a"), b = dir_.file("b");
  auto args = [](const std::string& p) {
    return "--ticks 100 --press home@10+40 --press xdel@20+5 --screenshot 50:" + p + ".png --screenshot 90:" + p +
           "2.png --wav " + p + ".wav --video " + p + ".y4m";
  };
  Outcome ra = grotto(args(a));
  Outcome rb = grotto(args(b));
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(ra.out, rb.out);
  for (const char* ext : {".png", "2.png", ".wav", ".y4m"}) {
    std::string fa = Slurp(a + ext), fb = Slurp(b + ext);
    EXPECT_FALSE(fa.empty()) << ext;
    EXPECT_EQ(fa, fb) << ext;
  }
}

TEST_F(HeadlessTest, VideoHoldsEveryFrameScannedOut) {
  std::string v = dir_.file("v.y4m");
  Outcome r = grotto("--ticks 60 --video " + v);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string data = Slurp(v);
  size_t header = data.find('\n') + 1;
  EXPECT_EQ(data.substr(0, 24), "YUV4MPEG2 W320 H400 F251");
  size_t frame = 6 + 320 * 400 * 3 / 2;
  ASSERT_EQ((data.size() - header) % frame, 0u);
  // 60 ticks are one second of machine time plus the shutdown: about 70 frames or more.
  EXPECT_GE((data.size() - header) / frame, 70u);
}

#if GROTTO_FFMPEG
TEST_F(HeadlessTest, Mp4HoldsEveryFrameScannedOutAndTheSound) {
  std::string v = dir_.file("v.mp4"), w = dir_.file("v.wav");
  Outcome r = grotto("--ticks 120 --stats --video " + v + " --wav " + w);
  ASSERT_EQ(r.status, 0) << r.err;
  size_t at = r.err.find(" frames scanned out");
  ASSERT_NE(at, std::string::npos) << r.err;
  size_t from = r.err.rfind(' ', at - 1) + 1;
  size_t frames = std::stoul(r.err.substr(from, at - from));

  test::VideoProbe p = test::ProbeVideo(v);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.width, 960);
  EXPECT_EQ(p.height, 720);
  EXPECT_EQ(p.framePts.size(), frames);
  EXPECT_EQ(av_cmp_q(p.frameRate, AVRational{125875, 1796}), 0);
  // The sound track starts with the first frame (13.09 ms into the run; what the card
  // played before it is left out), then holds what the WAV holds, and ends with the
  // card's last byte, by the end of the last frame.
  ASSERT_TRUE(p.hasAudio);
  double wavSeconds = (Slurp(w).size() - 44) / (1e6 / 45);
  double videoSeconds = frames * 359200.0 / 25175000.0;
  EXPECT_GE(p.audioEnd, wavSeconds - 0.01309 - 0.001);
  EXPECT_LE(p.audioEnd, videoSeconds + 0.001);
  float loudest = 0;
  for (float s : p.audio) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 0.05f) << "the music is heard";
}
#else
// A build without FFmpeg's libraries makes no .mp4 or .mkv, and says so before the run.
TEST_F(HeadlessTest, WithoutTheEncoderAnMp4IsRefusedByName) {
  for (const char* video : {"v.mp4", "v.mkv"}) {
    Outcome r = grotto("--ticks 10 --video " + dir_.file(video));
    EXPECT_EQ(r.status, 2) << video;
    EXPECT_NE(r.err.find("built without FFmpeg's libraries: no .mp4 or .mkv video"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << video;
    EXPECT_FALSE(std::filesystem::exists(dir_.file(video))) << video;
  }
}
#endif

// The headless host reads no grotto.conf of its own accord, so that a script's run is
// the same on every machine; with --config it reads the one named. A broken line stops
// the run before it starts, naming the file and the line.
TEST_F(HeadlessTest, ReadsAConfigFileOnlyWhenGivenOne) {
  std::filesystem::create_directories(dir_.file("config/grotto"));
  const std::string conf = dir_.file("config/grotto/grotto.conf");
  std::ofstream(conf) << "# the user's settings\nscreenshot-size = 64x48\n";
  const std::string shot = dir_.file("shot.png");
  struct Case {
    std::string args;
    int width;
  };
  const Case cases[] = {{"", 320}, {"--config " + conf + " ", 64}, {"--config " + conf + " --set screenshot-size=32x24 ", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove(shot);
    Outcome r = Grotto("XDG_CONFIG_HOME=" + dir_.file("config") + " " + GROTTO_EXE + " --headless --data " + dir_.path() +
                           " --ticks 20 " + c.args + "--screenshot 10:" + shot,
                       dir_.file("err.txt"), "env");
    ASSERT_EQ(r.status, 0) << r.err;
    image::Image im;
    std::string error;
    ASSERT_TRUE(image::ReadPng(shot, im, error)) << error;
    EXPECT_EQ(im.width, c.width);
  }
  std::ofstream(conf) << "screenshot-size = 64x48\nvolume: 3\n";
  Outcome r = grotto("--config " + conf + " --ticks 20");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "grotto: " + conf + ":2: expected 'key = value', not 'volume: 3'\n");
  EXPECT_TRUE(r.out.empty());
}

TEST_F(HeadlessTest, ScreenshotSizeShowsThePictureAt4By3) {
  std::string plain = dir_.file("plain.png"), sized = dir_.file("sized.png");
  ASSERT_EQ(grotto("--ticks 60 --screenshot 50:" + plain).status, 0);
  Outcome r = grotto("--ticks 60 --screenshot-size 800x480 --screenshot 50:" + sized);
  ASSERT_EQ(r.status, 0) << r.err;
  image::Image a, b;
  std::string error;
  ASSERT_TRUE(image::ReadPng(plain, a, error)) << error;
  ASSERT_TRUE(image::ReadPng(sized, b, error)) << error;
  ASSERT_EQ(b.width, 800);
  ASSERT_EQ(b.height, 480);
  // 800x480 holds a 640x480 picture between bars 80 pixels wide.
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 800; x += 5) {
      int sx = ((x - 80) * 2 + 1) * 320 / 1280, sy = (y * 2 + 1) * 400 / 960;
      for (int c = 0; c < 3; ++c) {
        int want = x < 80 || x >= 720 ? 0 : a.at(sx, sy, c);
        ASSERT_EQ(b.at(x, y, c), want) << x << "," << y;
      }
    }
  }
}

// --- Key files ----------------------------------------------------------------------

const std::string kFlight = std::string(GROTTO_SOURCE_DIR) + "/tests/whole/data/flight.keys";

TEST_F(HeadlessTest, AHandWrittenKeyScriptFliesItsPath) {
  // The script flies the path its --press twin flies, frame for frame, and away from
  // where the view stays without keys.
  auto run = [&](const std::string& keys, const std::string& p) {
    Outcome r = grotto("--ticks 300 " + keys + " --screenshot 150:" + p + "1.png --screenshot 290:" + p +
                       "2.png --video " + p + ".y4m");
    EXPECT_EQ(r.status, 0) << r.err;
  };
  std::string a = dir_.file("a"), b = dir_.file("b"), still = dir_.file("still");
  run("--keys " + kFlight, a);
  run("--press home@60+120 --press pgdn@150+40 --press minus@200+30 --press ins@240+45", b);
  run("", still);
  for (const char* ext : {"1.png", "2.png", ".y4m"}) {
    std::string fa = Slurp(a + ext);
    EXPECT_FALSE(fa.empty()) << ext;
    EXPECT_EQ(fa, Slurp(b + ext)) << ext;
    EXPECT_NE(fa, Slurp(still + ext)) << ext;
  }
}

TEST_F(HeadlessTest, KeyFilesThatCannotBeUsedAreNamedBeforeTheRun) {
  dir_.write("bad.keys", {'p', 'r', 'e', 's', 's', '\n'});
  struct Case {
    std::string args, message;
  } cases[] = {
      {"--keys " + dir_.file("none.keys"), dir_.file("none.keys") + ": No such file or directory"},
      {"--replay " + dir_.file("bad.keys"), dir_.file("bad.keys") + ":1: not a grotto key file"},
      {"--keys " + kFlight + " --replay " + kFlight, "--keys and --replay both give the keys"},
  };
  for (const Case& c : cases) {
    Outcome r = grotto(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST_F(HeadlessTest, AReplayFromOtherDataOrAnotherVersionWarnsAndStillRuns) {
  std::string text =
      "grotto-keys 1\nversion 0.0.1\nsound-card yes\nfile scene1.ft 1 00000000\n"
      "byte 0x47 time 2000000000 point 1\nbyte 0xc7 time 2500000000 point 2\nend time 3000000000 point 3\n";
  dir_.write("other.keys", std::vector<uint8_t>(text.begin(), text.end()));
  Outcome r = grotto("--replay " + dir_.file("other.keys"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("was recorded by grotto 0.0.1, this is " GROTTO_VERSION ": the replay may differ"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("grotto: scene1.ft is not the file the recording was made with (65536 bytes"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("scene1.rgb"), std::string::npos) << "only the file that differs is named: " << r.err;
  EXPECT_NE(r.out.find("A flight through a cave of voxels"), std::string::npos) << "the program ran to its end";
  // A replay has the recording's machine: its sound card cannot be taken away.
  Outcome q = grotto("--no-sound --replay " + dir_.file("other.keys"));
  EXPECT_EQ(q.status, 2);
  EXPECT_NE(q.err.find("was recorded with a sound card"), std::string::npos) << q.err;
}

// --- Flight, fades and the exit, seen from outside -------------------------------------

// Mean sample of a screenshot, 0..255; -1 when it cannot be read.
double MeanLevel(const std::string& png) {
  image::Image im;
  std::string error;
  if (!image::ReadPng(png, im, error) || im.samples.empty()) return -1;
  double sum = 0;
  for (uint16_t s : im.samples) sum += s;
  return sum / static_cast<double>(im.samples.size());
}

// Machine seconds a --stats run took, from its report; -1 when there is none.
double MachineSeconds(const std::string& err) {
  size_t at = err.find("grotto: ");
  double seconds = -1;
  while (at != std::string::npos) {
    if (std::sscanf(err.c_str() + at, "grotto: %lf s of machine time", &seconds) == 1) return seconds;
    at = err.find("grotto: ", at + 1);
  }
  return -1;
}

// Seconds of `ticks` periods of the 60 Hz tick.
double TickSeconds(double ticks) { return ticks * 19886.0 / 1193180.0; }

// Key files whose stamps a run cannot follow: times past the longest run (end + 1 s
// wrapped them), an end past what a WAV holds, bytes whose points the machine does not
// reach by their times. Each is named by its line, before the run or as soon as the
// machine reaches the byte's time, never by the watchdog.
TEST_F(HeadlessTest, KeyFileStampsARunCannotFollowAreNamedWithTheirLine) {
  const std::string keys = dir_.file("s.keys"), wav = dir_.file("s.wav");
  struct Case {
    std::string lines, args, message;
  } cases[] = {
      {"end time 18446744073709551615 point 1\n", "--replay", ":2: time 18446744073709551615 is past the longest run"},
      {"byte 0x01 time 18446744073709551615 point 1\n", "--replay", ":2: time 18446744073709551615 is past"},
      {"end time 10000000000000000000 point 1\n", "--replay", ":2: time 10000000000000000000 is past the longest run"},
      {"end time 10000000000000000000 point 1\n", "--wav " + wav + " --replay", ":2: time 10000000000000000000 is past"},
      {"# a long session\nend time 1000000000000000 point 1\n", "--wav " + wav + " --replay",
       ":3: --wav: a run to tick 60001066 and its shutdown can play"},
      {"byte 0x01 time 5 point 18446744073709551615\n", "--replay",
       ":2: byte 0x01 cannot enter at interrupt point 18446744073709551615: at interrupt point "},
      {"byte 0x47 time 5 point 1\nbyte 0x01 time 5 point 20000000\n", "--keys",
       ":3: byte 0x01 cannot enter at interrupt point 20000000: at interrupt point "},
      {"byte 0x01 time 5 point 20000000\nend time 6 point 20000001\n", "--replay",
       ":2: byte 0x01 cannot enter at interrupt point 20000000"},
  };
  for (const Case& c : cases) {
    const std::string text = "grotto-keys 1\n" + c.lines;
    dir_.write("s.keys", std::vector<uint8_t>(text.begin(), text.end()));
    Outcome r = grotto(c.args + " " + keys);
    EXPECT_EQ(r.status, 2) << c.lines << r.err;
    EXPECT_NE(r.err.find("grotto: " + keys + c.message), std::string::npos) << c.lines << r.err;
    EXPECT_EQ(r.err.find("--ticks"), std::string::npos) << "the command line has no --ticks: " << r.err;
    EXPECT_FALSE(std::filesystem::exists(wav)) << c.lines;
  }
  // A replay said to differ from its recording goes on, the byte taken at its time.
  const std::string text = "grotto-keys 1\nversion 0.0.1\nbyte 0x01 time 2000000000 point 20000000\n";
  dir_.write("s.keys", std::vector<uint8_t>(text.begin(), text.end()));
  Outcome r = grotto("--stats --replay " + keys);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(kBanner), std::string::npos);
  EXPECT_LT(MachineSeconds(r.err), 3.5) << "Esc entered at 2 s: " << r.err;
}

TEST_F(HeadlessTest, HoldingHomeFliesTheViewOn) {
  std::string a = dir_.file("a.png"), b = dir_.file("b.png"), c = dir_.file("c.png");
  Outcome r = grotto("--ticks 220 --press home@100+100 --screenshot 80:" + a + " --screenshot 95:" + b +
                     " --screenshot 190:" + c);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(Slurp(a).empty());
  EXPECT_EQ(Slurp(a), Slurp(b)) << "landed and faded in: nothing moves before the key";
  EXPECT_NE(Slurp(a), Slurp(c)) << "90 ticks of Home later the view has moved";
}

// The same run seen through the DAC and, with --debug-scene-palette, through the
// scene's own palette: the DAC starts black, is dimmer mid-fade, and ends on the scene.
TEST_F(HeadlessTest, TheViewFadesInFromBlack) {
  double dac[3], scene[3];
  for (bool debug : {false, true}) {
    std::string p = dir_.file(debug ? "scene" : "dac");
    Outcome r = grotto(std::string(debug ? "--debug-scene-palette " : "") + "--ticks 130 --screenshot 1:" + p +
                       "1.png --screenshot 16:" + p + "16.png --screenshot 120:" + p + "120.png");
    ASSERT_EQ(r.status, 0) << r.err;
    double* m = debug ? scene : dac;
    m[0] = MeanLevel(p + "1.png");
    m[1] = MeanLevel(p + "16.png");
    m[2] = MeanLevel(p + "120.png");
  }
  EXPECT_EQ(dac[0], 0) << "the first frames are shown under the black palette";
  EXPECT_GT(scene[0], 10);
  EXPECT_GT(dac[1], 0.2 * scene[1]) << "half way in";
  EXPECT_LT(dac[1], 0.8 * scene[1]) << "half way in";
  EXPECT_NEAR(dac[2], scene[2], 2) << "faded in: the DAC shows the scene palette";
  EXPECT_GT(dac[2], 10);
}

// Esc at tick 1 is the earliest press the program's keyboard handler sees (a byte at
// tick 0 reaches the BIOS's handler before the program installs its own).
TEST_F(HeadlessTest, EscHeldFromTheStartFadesTheFirstViewOutAndExits0) {
  std::string shot = dir_.file("out.png");
  Outcome r = grotto("--ticks 1 --screenshot 3:" + shot);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - std::strlen(kBanner)), kBanner);
  // No frame step ran, so the fade to black starts from the full scene palette.
  EXPECT_GT(MeanLevel(shot), 10) << "the first view shows in the scene's colours on its way out";
}

TEST_F(HeadlessTest, EscPressedBeforeTheKeyboardHandlerStillEndsTheRun) {
  // At tick 0 the first make code meets the BIOS's handler; the held key's repeat
  // reaches the program's.
  Outcome r = grotto("--ticks 0");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - std::strlen(kBanner)), kBanner);
}

TEST_F(HeadlessTest, TheExitWaitsForTheFadeToBlack) {
  for (int ticks : {1, 100}) {
    Outcome r = grotto("--stats --ticks " + std::to_string(ticks));
    ASSERT_EQ(r.status, 0) << r.err;
    double seconds = MachineSeconds(r.err);
    // The fade ends on the 32nd tick after Esc: at least 31 periods after the press.
    EXPECT_GE(seconds, TickSeconds(ticks + 31)) << ticks << ": " << r.err;
    EXPECT_LT(seconds, TickSeconds(ticks + 35)) << ticks << ": " << r.err;
  }
}

TEST_F(HeadlessTest, BadArgumentsAreNamed) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"--ticks ten", "--ticks wants a number"},
      {"--press bogus@5", "--press wants KEY@T"},
      {"--press home@5+0", "--press wants KEY@T"},
      {"--screenshot nowhere.png", "--screenshot wants T:FILE.png"},
      {"--frobnicate", "unknown argument '--frobnicate'"},
      {"--video flight.avi", "flight.avi: a video file ends in .mp4, .mkv"},
      {"--video a.mp4 --video-size 961x720", "--video-size wants WxH, even numbers"},
      {"--video a.y4m --video-size 640x480", "--video-size sets the size of an .mp4 or .mkv video"},
      {"--video a.mp4 --video-size 8192x8192",
       "--video-size 8192x8192 has 67108864 pixels, more than the 8294400 (3840x2160) a video may have"},
      {"--video a.mkv --video-size 3842x2160", "more than the 8294400 (3840x2160) a video may have"},
      {"--screenshot-size 0x0", "--screenshot-size wants WxH"},
#if GROTTO_FFMPEG
      {"--video /nonexistent-dir/a.mp4", "/nonexistent-dir/a.mp4: cannot create a file in /nonexistent-dir"},
#endif
      {"--video /nonexistent-dir/a.y4m", "/nonexistent-dir/a.y4m: cannot create a file in /nonexistent-dir"},
      // Numbers are decimal and range-checked; hex is for make codes alone.
      {"--ticks 0x20", "--ticks wants a number"},
      {"--ticks 100000001", "--ticks wants a number"},
      {"--ticks ''", "--ticks needs a value"},
      {"--press home@100+18446744073709551615", "--press wants KEY@T"},
      {"--press home@0x10", "--press wants KEY@T"},
      {"--press home@-1", "--press wants KEY@T"},
      {"--press 0x80@5", "--press wants KEY@T"},
      {"--press 0x4@5+ ", "--press wants KEY@T"},
      {"--screenshot 1e3:a.png", "--screenshot wants T:FILE.png"},
      {"--screenshot 0x10:a.png", "--screenshot wants T:FILE.png"},
      // An empty value is a fault, not an option left out.
      {"--wav ''", "--wav needs a value"},
      {"--data ''", "--data needs a value"},
      {"--video ''", "--video needs a value"},
  };
  for (const Case& c : cases) {
    Outcome r = grotto(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}


// --- The data path ---------------------------------------------------------------------

// A cave made by the scene tool, flown with --data: its six files from there, the font
// and the music from the build's data. The picture is the one of a directory holding
// all eight files itself, and not the default cave's.
TEST(DataPath, AGeneratedCaveOverlaysTheDefaultData) {
  test::ScratchDirectory dir;
  const std::string seed7 = dir.file("seed7"), full = dir.file("full");
  ASSERT_EQ(std::system((std::string(GROTTO_MKSCENE) + " --seed 7 --out " + seed7 + " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((std::string(GROTTO_MKSCENE) + " --seed 7 --out " + full + " >/dev/null").c_str()), 0);
  for (const char* name : {"little.fnt", "gtheme01.dm"}) {
    std::filesystem::copy_file(std::string(GROTTO_DATA_DIR) + "/" + name, full + "/" + name);
  }
  const char kShot[] = " --ticks 120 --screenshot 60:";
  Outcome overlay = Grotto("--headless --verbose --data " + seed7 + kShot + dir.file("overlay.png"), dir.file("e1"));
  Outcome whole = Grotto("--headless --data " + full + kShot + dir.file("whole.png"), dir.file("e2"));
  Outcome base = Grotto("--headless --data " + std::string(GROTTO_DATA_DIR) + kShot + dir.file("base.png"), dir.file("e3"));
  ASSERT_EQ(overlay.status, 0) << overlay.err;
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(base.status, 0) << base.err;
  EXPECT_EQ(overlay.out, whole.out);
  const std::string picture = Slurp(dir.file("overlay.png"));
  EXPECT_FALSE(picture.empty());
  EXPECT_EQ(picture, Slurp(dir.file("whole.png")));
  EXPECT_NE(picture, Slurp(dir.file("base.png"))) << "cave 7 is not the default cave";
  EXPECT_GT(MeanLevel(dir.file("overlay.png")), 10);
  // --verbose names where each file came from.
  for (const char* name : {"scene1.rgb", "scene1.shd", "scene1.ft", "scene1.f3d", "scene1.ct", "scene1.c3d"}) {
    EXPECT_NE(overlay.err.find(std::string("grotto: ") + name + ": " + seed7 + "/" + name + "\n"), std::string::npos)
        << name << "\n" << overlay.err;
  }
  for (const char* name : {"little.fnt", "gtheme01.dm"}) {
    const std::string line = std::string("grotto: ") + name + ": ";
    const size_t at = overlay.err.find(line);
    ASSERT_NE(at, std::string::npos) << name << "\n" << overlay.err;
    const size_t from = at + line.size();
    const std::string path = overlay.err.substr(from, overlay.err.find('\n', from) - from);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(path, std::string(GROTTO_DATA_DIR) + "/" + name, ec)) << path;
  }
  EXPECT_EQ(whole.err, "") << "without --verbose nothing is said";
}

TEST(GrottoTest, HelpAndVersion) {
  test::ScratchDirectory dir;
  Outcome v = Grotto("--version", dir.file("err"));
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "grotto " GROTTO_VERSION "\n");
  Outcome h = Grotto("--help", dir.file("err"));
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--headless"), std::string::npos);
}

// --- Numbers, recordings and the files they go to -------------------------------------

TEST_F(HeadlessTest, LeadingZerosAreStillDecimal) {
  Outcome a = grotto("--stats --ticks 010 --press 0x47@008+02");
  Outcome b = grotto("--stats --ticks 10 --press home@8+2");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(MachineSeconds(a.err), MachineSeconds(b.err)) << "010 ticks are ten, not eight";
}

// A recording that was asked for and not made is status 2, with a line naming it.
TEST_F(HeadlessTest, ARecordingNotMadeIsStatus2) {
  Outcome late = grotto("--ticks 50 --screenshot 5000:" + dir_.file("x.png"));
  EXPECT_EQ(late.status, 2) << late.err;
  EXPECT_NE(late.err.find("1 screenshot(s) not taken"), std::string::npos) << late.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("x.png")));
  Outcome nowhere = grotto("--ticks 5 --screenshot 2:" + dir_.file("no/such/x.png"));
  EXPECT_EQ(nowhere.status, 2) << nowhere.err;
  EXPECT_NE(nowhere.err.find(dir_.file("no/such/x.png")), std::string::npos) << nowhere.err;
}

// Every recording into a device that is full: the fault is reported, the status is 2,
// and the device is still there (nothing but the writer's own files is removed).
TEST_F(HeadlessTest, RecordingsIntoAFullDeviceFailAndLeaveItThere) {
  const std::string full = test::FullDevice(dir_.path());
  if (full.empty()) GTEST_SKIP() << "no device node can be made here";
  // A video's format comes from its name: links to the device name each kind.
  for (const char* ext : {".y4m", ".mp4", ".mkv"}) {
    ASSERT_EQ(::symlink(full.c_str(), (dir_.file("full") + ext).c_str()), 0) << ext;
  }
  for (const auto& [args, named] : std::vector<std::pair<std::string, std::string>>{
           {"--screenshot 10:" + full, full}, {"--wav " + full, full},
           {"--video " + dir_.file("full.y4m"), dir_.file("full.y4m")},
#if GROTTO_FFMPEG
           {"--video " + dir_.file("full.mp4"), dir_.file("full.mp4")},
           {"--video " + dir_.file("full.mkv"), dir_.file("full.mkv")},
#endif
       }) {
    Outcome r = grotto("--ticks 20 " + args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.err;
    EXPECT_NE(r.err.find(named + ": No space left on device"), std::string::npos) << args << ": " << r.err;
    EXPECT_TRUE(test::IsCharDevice(full)) << args;
  }
  // A recording that fails leaves the file it would have replaced as it was.
  dir_.write("old.wav", {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0500), 0);  // no file can be made beside it
  Outcome r = grotto("--ticks 20 --wav " + dir_.file("old.wav"));
  ::chmod(dir_.path().c_str(), 0700);
  if (::geteuid() != 0) {  // root makes files anywhere
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(Slurp(dir_.file("old.wav")), "old");
  }
}

// Console text that cannot be written makes a run that ended well end with status 2.
TEST_F(HeadlessTest, StdoutThatCannotBeWrittenIsStatus2) {
  const std::string full = test::FullDevice(dir_.path());
  if (full.empty()) GTEST_SKIP() << "no device node can be made here";
  Outcome r = grotto("--ticks 5 >" + full);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("grotto: cannot write to stdout"), std::string::npos) << r.err;
  Outcome v = Grotto("--version >" + full, dir_.file("err.txt"));
  EXPECT_EQ(v.status, 2) << v.err;
  Outcome closed = grotto("--ticks 5 >&-");
  EXPECT_EQ(closed.status, 2) << closed.err;
}

// Peak resident kilobytes and exit status of grotto run with `args` (no shell).
std::pair<long, int> PeakOf(std::vector<std::string> args) {
  args.insert(args.begin(), GROTTO_EXE);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, GROTTO_EXE, &actions, nullptr, argv.data(), environ) != 0) return {-1, -1};
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The WAV goes to its file as the card plays: a run that records 7 MB of sound takes
// no more memory than the same run without it.
TEST_F(HeadlessTest, TheWavIsStreamedToItsFile) {
  const std::string wav = dir_.file("long.wav");
  auto [without, s1] = PeakOf({"--headless", "--data", dir_.path(), "--ticks", "20000"});
  auto [with, s2] = PeakOf({"--headless", "--data", dir_.path(), "--ticks", "20000", "--wav", wav});
  ASSERT_EQ(s1, 0);
  ASSERT_EQ(s2, 0);
  const std::string data = Slurp(wav);
  ASSERT_GT(data.size(), 7'000'000u);
  EXPECT_LT(with - without, 2 * 1024) << "kilobytes more with --wav, for " << data.size() << " bytes of WAV";
}

// A run whose WAV could pass the 4 GiB the format holds is refused before it starts.
TEST_F(HeadlessTest, AWavThatCouldPass4GiBIsRefusedUpFront) {
  std::string wav = dir_.file("huge.wav");
  // (Were it not refused, the run would go on for hours: the timeout ends it.)
  Outcome r = Grotto("--headless --data " + dir_.path() + " --ticks 100000000 --wav " + wav, dir_.file("err.txt"));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("more than the 4 GiB a WAV file holds; refused (with --wav, --ticks goes up to 11593121)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(wav));
}

}  // namespace
