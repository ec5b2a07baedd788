// config_test.cpp -- grotto.conf: each key sets what it names, broken lines are refused
// with FILE:LINE, unknown keys warned about, and --print-config reads back to the same
// settings; which file a session reads.
#include "host/session/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/platform_fixture.h"

namespace {

struct Read {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
  host::Options options;
};

Read ReadConfig(const std::string& text) {
  Read r;
  host::Config config;
  r.ok = config.readText("grotto.conf", text, r.warnings, r.error);
  config.apply(r.options);
  return r;
}

TEST(Config, EachKeySetsWhatItNames) {
  Read r = ReadConfig(
      "# a comment line\n"
      "\n"
      "scale = 3\n"
      "fullscreen = yes   # and a comment after\n"
      "integer-scaling=yes\n"
      "volume = 40\n"
      "present = surface\n"
      "capture-dir = /tmp/shots\n"
      "screenshot-size = 640x480\n"
      "no-sound = yes\n"
      "key.faster = KeyW\n"
      "key.screenshot = KeyP F12\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warnings.empty());
  const host::Options& o = r.options;
  EXPECT_EQ(o.scale, 3);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_TRUE(o.integerScaling);
  EXPECT_EQ(o.volume, 40);
  EXPECT_EQ(o.present, "surface");
  EXPECT_EQ(o.captureDir, "/tmp/shots");
  EXPECT_EQ(o.screenshotWidth, 640);
  EXPECT_EQ(o.screenshotHeight, 480);
  EXPECT_TRUE(o.noSound);
  EXPECT_EQ(o.bindings.keysOf(host::Action::Faster), std::vector<SDL_Scancode>{SDL_SCANCODE_W});
  EXPECT_EQ(o.bindings.keysOf(host::Action::Screenshot),
            (std::vector<SDL_Scancode>{SDL_SCANCODE_P, SDL_SCANCODE_F12}));
  // The defaults stay where nothing is said, and "no" is the default of a switch.
  Read none = ReadConfig("fullscreen = no\n");
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_FALSE(none.options.fullscreen);
  EXPECT_EQ(none.options.scale, 0);
  EXPECT_EQ(none.options.volume, 100);
  EXPECT_EQ(none.options.bindings.keysOf(host::Action::Faster),
            (std::vector<SDL_Scancode>{SDL_SCANCODE_HOME, SDL_SCANCODE_UP, SDL_SCANCODE_KP_7}));
}

TEST(Config, ABrokenLineIsRefusedWithFileLineAndWhatWasExpected) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"scale = 2\nscale 3\n", "grotto.conf:2: expected 'key = value', not 'scale 3'"},
      {"\n\n= 3\n", "grotto.conf:3: expected 'key = value', not '= 3'"},
      {"two words = 3\n", "grotto.conf:1: expected 'key = value', not 'two words = 3'"},
      {"scale =\n", "grotto.conf:1: scale has no value"},
      {"scale = 0\n", "grotto.conf:1: --scale wants a factor of 320x240 (1..16), not '0'"},
      {"fullscreen = 1\n", "grotto.conf:1: fullscreen wants yes or no, not '1'"},
      {"volume = 101\n", "grotto.conf:1: --volume wants a percentage of full volume (0..100), not '101'"},
      {"present = gpu\n", "grotto.conf:1: --present wants auto, renderer, x-server or surface, not 'gpu'"},
      {"# fine\nkey.rise = Up\n", "grotto.conf:2: key.rise: 'Up' is no key name"},
  };
  for (const Case& c : cases) {
    Read r = ReadConfig(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
  }
}

TEST(Config, AnUnknownKeyIsAWarningAndTheRestStillCounts) {
  Read r = ReadConfig("colour = red\nscale = 2\nkey.jump = Space\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.scale, 2);
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0], "grotto.conf:1: unknown key 'colour', ignored");
  EXPECT_EQ(r.warnings[1].rfind("grotto.conf:3: unknown action 'jump' (the actions: faster, slower,", 0), 0u)
      << r.warnings[1];
}

// The file, then --set, then the command line: the last to speak wins, and a key given
// twice in the file keeps its last value.
TEST(Config, SetAndTheCommandLineWinOverTheFile) {
  host::Config config;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(config.readText("f", "scale = 2\nvolume = 10\nvolume = 20\nfullscreen = yes\n", warnings, error));
  ASSERT_TRUE(config.set("scale=4", error)) << error;
  ASSERT_TRUE(config.set("fullscreen = no", error)) << error;
  EXPECT_FALSE(config.set("nonsense=1", error));
  EXPECT_EQ(error, "--set nonsense=1: unknown key 'nonsense'");
  std::vector<std::string> args{"grotto", "--scale", "5", "--integer-scaling"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  config.takeCommandLine(static_cast<int>(argv.size()), argv.data());
  host::Options o;
  config.apply(o);
  EXPECT_EQ(o.scale, 5);
  EXPECT_EQ(o.volume, 20);
  EXPECT_FALSE(o.fullscreen);
  EXPECT_TRUE(o.integerScaling);
}

// What --print-config prints, read back, gives the same settings, also for keys taken
// from one action and for an action left without keys.
TEST(Config, PrintedConfigReadsBackToTheSameSettings) {
  const char* configs[] = {
      "",
      "scale = 3\nfullscreen = yes\nvolume = 0\npresent = x-server\ncapture-dir = /tmp/c\nscreenshot-size = 8x6\n"
      "no-sound = yes\ninteger-scaling = yes\n",
      "key.faster = KeyW ArrowLeft\nkey.slower = KeyS\nkey.quit = KeyQ Escape\nkey.record = none\n"
      "key.turn-right = KeyD KeyW\n",
  };
  for (const char* text : configs) {
    SCOPED_TRACE(text);
    host::Config first;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(first.readText("a", text, warnings, error)) << error;
    EXPECT_TRUE(warnings.empty());
    const std::string printed = first.print("a");
    host::Config second;
    warnings.clear();
    ASSERT_TRUE(second.readText("printed", printed, warnings, error)) << error << "\n" << printed;
    EXPECT_TRUE(warnings.empty()) << printed;
    EXPECT_EQ(second.print("a"), printed);
    host::Options a, b;
    first.apply(a);
    second.apply(b);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.fullscreen, b.fullscreen);
    EXPECT_EQ(a.integerScaling, b.integerScaling);
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.present, b.present);
    EXPECT_EQ(a.captureDir, b.captureDir);
    EXPECT_EQ(a.screenshotWidth, b.screenshotWidth);
    EXPECT_EQ(a.noSound, b.noSound);
    for (const host::ActionInfo& action : host::Actions()) {
      EXPECT_EQ(a.bindings.keysOf(action.action), b.bindings.keysOf(action.action)) << action.name;
    }
  }
}

// The window reads grotto.conf in $XDG_CONFIG_HOME/grotto when it is there; the
// headless host reads only --config's; --config is read whatever the host.
TEST(Config, WhichFileASessionReads) {
  test::ScratchDirectory dir;
  host::XdgEnvironment env{"/nohome", "", "", dir.path()};
  host::Options window, headless, given;
  headless.headless = true;
  given.headless = true;
  given.config = "/some/where.conf";
  EXPECT_EQ(host::ConfigPath(window, env), "");  // none there yet
  std::filesystem::create_directories(dir.file("grotto"));
  dir.write("grotto/grotto.conf", {});
  EXPECT_EQ(host::ConfigPath(window, env), dir.file("grotto/grotto.conf"));
  EXPECT_EQ(host::ConfigPath(headless, env), "");
  EXPECT_EQ(host::ConfigPath(given, env), "/some/where.conf");
}

TEST(Config, AFolderUnderTildeIsUnderHome) {
  Read r = ReadConfig("capture-dir = ~/Pictures/grotto\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.captureDir, std::string(std::getenv("HOME")) + "/Pictures/grotto");
}

}  // namespace
