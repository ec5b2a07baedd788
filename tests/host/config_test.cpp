// config_test.cpp -- grotto.conf: each key sets what it names, broken lines are refused
// with FILE:LINE, unknown keys warned about, and --print-config reads back to the same
// settings; which file a session reads.
#include "host/session/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/session/input_map.h"
#include "tests/support/platform_fixture.h"

namespace {

// What the input named `name` does under `o`'s bindings: the bytes its press sends
// ("E0 47"), or the command it gives ("pause"), or "" for nothing.
std::string Does(const host::Options& o, const std::string& name) {
  std::optional<host::Input> input = host::InputByName(name);
  if (!input) return "no such input: " + name;
  host::InputMap map(o.bindings);
  const host::Target t = map.targetOf(*input);
  if (t.command != host::Command::None) return std::string(host::CommandName(t.command));
  std::vector<uint8_t> bytes;
  host::AppendMake(t.key, bytes);
  std::string text;
  for (uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += (text.empty() ? "" : " ") + std::string(hex);
  }
  return text;
}

struct DoesRow {
  const char* input;
  const char* does;
};

void ExpectEachDoes(const host::Options& o, std::initializer_list<DoesRow> rows) {
  for (const DoesRow& r : rows) EXPECT_EQ(Does(o, r.input), r.does) << r.input;
}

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
      "key.screenshot = KeyP F12\n"
      "key.pause = pad.a Space\n"
      "key.rise = pad.lefty- pad.righttrigger\n");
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
  // Exactly the inputs named do an action: the others that did it do nothing now (Home and
  // keypad 7, whose own codes are faster's), or what their own code does (ArrowUp, P).
  ExpectEachDoes(o, {{"KeyW", "47"},
                     {"Home", ""},
                     {"Numpad7", ""},
                     {"ArrowUp", "E0 48"},
                     {"pad.dpup", ""},
                     {"pad.lefty-", "0C"},
                     {"pad.righttrigger", "0C"},
                     {"pad.back", ""},
                     {"pad.a", "pause"},
                     {"Space", "pause"},
                     {"KeyP", "screenshot"},
                     {"F12", "screenshot"},
                     {"Pause", ""},
                     {"Minus", ""},
                     {"KeyR", "13"}});
  // The defaults stay where nothing is said, and "no" is the default of a switch.
  Read none = ReadConfig("fullscreen = no\n");
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_FALSE(none.options.fullscreen);
  EXPECT_EQ(none.options.scale, 0);
  EXPECT_EQ(none.options.volume, 100);
  ExpectEachDoes(none.options, {{"Home", "E0 47"}, {"ArrowUp", "E0 47"}, {"Numpad7", "47"}, {"KeyW", "47"},
                                {"pad.dpup", "47"}, {"pad.lefty-", "47"}, {"KeyP", "pause"}, {"F12", "screenshot"}});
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
      {"volume = 101\n", "grotto.conf:1: --volume wants a volume from 0 to 100, not '101'"},
      {"present = gpu\n", "grotto.conf:1: --present wants auto, renderer, x-server or surface, not 'gpu'"},
      {"# fine\nkey.rise = Up\n", "grotto.conf:2: key.rise: 'Up' names no key (KeyW, ArrowUp, Numpad7 ...) and no "
                                    "gamepad input (pad.a, pad.lefty- ...)"},
      {"key.pause = KeyP pad.jump\n", "grotto.conf:1: key.pause: 'pad.jump' names no key"},
      {"key.sink = pad.lefty\n", "grotto.conf:1: key.sink: 'pad.lefty' names no key"},
      {"key.sink = pad.lefttrigger+\n", "grotto.conf:1: key.sink: 'pad.lefttrigger+' names no key"},
      {"key.sink = pad.dragx-\n", "grotto.conf:1: key.sink: 'pad.dragx-' names no key"},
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
      "key.pause = pad.start Numpad7\nkey.quit = pad.back\nkey.mute = pad.rightx+ KeyM\nkey.faster = none\n"
      "key.volume-up = pad.righttrigger\n",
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
    const host::InputMap mapA(a.bindings), mapB(b.bindings);
    for (const host::Input& input : host::NamedInputs()) {
      const host::Target ta = mapA.targetOf(input), tb = mapB.targetOf(input);
      EXPECT_EQ(ta.command, tb.command) << host::InputName(input);
      EXPECT_EQ(ta.key.make, tb.key.make) << host::InputName(input);
    }
  }
}

// A keypad key keeps its own bytes, bound or not: keypad 7 sends 47 without E0, the
// cursor block's Home E0 47, by default, once the printed defaults are read back, and once
// bound to another action and back.
TEST(Config, KeypadKeysSendTheirOwnBytesAndTheCursorBlockItsE0) {
  host::Config printed;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(printed.readText("p", host::Config().print(""), warnings, error)) << error;
  host::Options defaults, readBack, moved;
  printed.apply(readBack);
  host::Config rebound;
  ASSERT_TRUE(rebound.readText("r", "key.rise = Numpad7 Home\nkey.faster = Numpad7 Home ArrowUp\n", warnings, error))
      << error;
  rebound.apply(moved);
  for (const host::Options* o : {&defaults, &readBack, &moved}) {
    ExpectEachDoes(*o, {{"Numpad7", "47"}, {"Home", "E0 47"}, {"Numpad1", "4F"}, {"End", "E0 4F"},
                        {"NumpadDecimal", "53"}, {"Delete", "E0 53"}});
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
