// options.cpp -- grotto's command line: the table of its options, --help and the parser.
#include "host/session/options.h"


namespace host {

namespace {

// A make code written as 0x and one or two hex digits, 0x01..0x7F.
bool ParseMakeCode(const std::string& text, uint8_t& code) {
  // The limit of 0x7F keeps bit 7 clear, since in set 1 that bit marks the release of a key.
  // "0x47" gives 0x47, while "0x80" is over the limit and "0x0" falls below 0x01. `code` is
  // written only on success.
  uint64_t v = 0;
  if (text.size() < 3 || text.size() > 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
      !options::ParseHexDigits(text.substr(2), 0x7F, v) || v < 0x01) {
    return false;
  }
  code = static_cast<uint8_t>(v);
  return true;
}

struct NamedKey {
  const char* name;
  ScanCode key;
};

// The names are matched exactly, in lower case. The x names carry the same make codes as the plain
// ones but are marked as prefixed, so home and xhome differ only in the 0xE0.
constexpr NamedKey kKeys[] = {
    {"esc", {kQuitKey}},       {"home", {0x47}},         {"end", {0x4F}},          {"pgup", {0x49}},
    {"pgdn", {0x51}},          {"ins", {0x52}},          {"del", {0x53}},          {"minus", {0x0C}},
    {"equals", {0x0D}},        {"lshift", {0x2A}},       {"rshift", {0x36}},       {"xhome", {0x47, true}},
    {"xend", {0x4F, true}},    {"xpgup", {0x49, true}},  {"xpgdn", {0x51, true}},  {"xins", {0x52, true}},
    {"xdel", {0x53, true}},
};

}  // namespace

bool KeyBytes(const std::string& name, std::vector<uint8_t>& make, std::vector<uint8_t>& brk) {
  make.clear();
  brk.clear();
  ScanCode key;
  for (const NamedKey& k : kKeys) {
    if (name == k.name) key = k.key;
  }
  // A make code of 0 means that no name matched, and only then is the word tried as hex. Both
  // lists were emptied above and stay empty when this fails. A code given in hex goes out without
  // the mark that the x names have, so "0x47" equals home and not xhome.
  if (key.make == 0 && !ParseMakeCode(name, key.make)) return false;
  AppendMake(key, make);
  AppendBreak(key, brk);
  return true;
}

// Both --press and the press lines of a key file come through here, so a change to the syntax
// affects both. `p` may be partly filled when this returns false; the callers parse into a local
// and drop it.
bool ParsePress(const std::string& v, KeyPress& p) {
  size_t at = v.find('@');
  if (at == std::string::npos) return false;
  // The search starts at the '@', so only a '+' after it separates the duration.
  size_t plus = v.find('+', at);
  // For "home@60+120" the '@' is at 4 and the '+' at 7, so the tick is the 7 - 4 - 1 = 2
  // characters from 5 on, "60". Without a '+' the tick runs to the end of the text.
  std::string tick = v.substr(at + 1, plus == std::string::npos ? std::string::npos : plus - at - 1);
  if (!KeyBytes(v.substr(0, at), p.make, p.brk) || !options::ParseDecimal(tick, kMaxTicks, p.tick)) return false;
  p.duration = 1;
  // Without a '+' the press lasts the one tick set above. With one, a number must follow and be at
  // least 1: "home@60+0" is refused, and so is "home@60+".
  return plus == std::string::npos || (options::ParseDecimal(v.substr(plus + 1), kMaxTicks, p.duration) && p.duration > 0);
}

bool ParseSize(const std::string& text, int& width, int& height) {
  size_t x = text.find('x');
  if (x == std::string::npos) return false;
  // The numbers go into locals first, so a refused size leaves the caller's width and height as
  // they were. The limit of 8192 on each side also makes the casts to int below exact.
  uint64_t w = 0, h = 0;
  if (!options::ParseDecimal(text.substr(0, x), 8192, w) || !options::ParseDecimal(text.substr(x + 1), 8192, h) || w < 1 || h < 1) {
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

namespace {

using options::Value;

// This and the Take functions below are the handlers named in kOptionTable. Each gets the option's
// value as text and either stores it in `o` or returns false with an error that names the option
// and quotes the value.
bool TakeScale(Options& o, const std::string& v, std::string& error) {
  uint64_t n = 0;
  if (!options::ParseDecimal(v, 16, n) || n < 1) {
    error = "--scale wants a factor of 320x240 (1..16), not '" + v + "'";
    return false;
  }
  o.scale = static_cast<int>(n);
  return true;
}

bool TakeVolume(Options& o, const std::string& v, std::string& error) {
  uint64_t n = 0;
  // There is no lower test as in TakeScale, because 0 is a valid volume.
  if (!options::ParseDecimal(v, 100, n)) {
    error = "--volume wants a volume from 0 to 100, not '" + v + "'";
    return false;
  }
  o.volume = static_cast<int>(n);
  return true;
}

bool TakePresent(Options& o, const std::string& v, std::string& error) {
  // The accepted words come from kPresentPaths, but the message below spells them out, so a new
  // path has to be added in both places.
  for (const char* path : kPresentPaths) {
    if (v == path) {
      o.present = v;
      return true;
    }
  }
  error = "--present wants auto, renderer, x-server or surface, not '" + v + "'";
  return false;
}

bool TakeSet(Options& o, const std::string& v, std::string& error) {
  // Only the '=' is checked here. The line is kept whole, and in the order given, so that a later
  // --set comes after an earlier one.
  if (v.find('=') == std::string::npos) {
    error = "--set wants KEY=VALUE (a line of grotto.conf), not '" + v + "'";
    return false;
  }
  o.sets.push_back(v);
  return true;
}

bool TakeTicks(Options& o, const std::string& v, std::string& error) {
  // Recorded apart from the number, since a tick count equal to the default cannot otherwise be
  // told from one not given. A replay ends with its recording unless --ticks was given.
  o.ticksGiven = true;
  if (!options::ParseDecimal(v, kMaxTicks, o.ticks)) {
    error = "--ticks wants a number of ticks (0..100000000, in decimal), not '" + v + "'";
    return false;
  }
  return true;
}

bool TakePress(Options& o, const std::string& v, std::string& error) {
  KeyPress p;
  if (!ParsePress(v, p)) {
    error = "--press wants KEY@T or KEY@T+D (KEY a key name or make code, T 0..100000000 and D 1..100000000 "
            "ticks in decimal), not '" + v + "'";
    return false;
  }
  // Appends, so each further --press adds to the script and does not replace the one before.
  o.presses.push_back(p);
  return true;
}

bool TakeScreenshot(Options& o, const std::string& v, std::string& error) {
  Screenshot s;
  // Splits at the first colon, so the file name may hold more of them: "120:a:b.png" is tick 120
  // and the file a:b.png.
  size_t colon = v.find(':');
  if (colon == std::string::npos || !options::ParseDecimal(v.substr(0, colon), kMaxTicks, s.tick) ||
      colon + 1 == v.size()) {
    error = "--screenshot wants T:FILE.png (T a tick 0..100000000 in decimal), not '" + v + "'";
    return false;
  }
  s.path = v.substr(colon + 1);
  o.screenshots.push_back(s);
  return true;
}

bool TakeVideoSize(Options& o, const std::string& v, std::string& error) {
  // ParseSize runs first, so the remainders are taken of the new numbers. An odd size has by then
  // been stored in o.videoSize, but the false return stops the parsing.
  if (!ParseSize(v, o.videoSize.width, o.videoSize.height) || o.videoSize.width % 2 || o.videoSize.height % 2) {
    error = "--video-size wants WxH, even numbers up to 8192, not '" + v + "'";
    return false;
  }
  const int64_t pixels = int64_t{o.videoSize.width} * o.videoSize.height;
  // The limit is on the area, not on the sides: 7680x1080 has 8294400 pixels, as many as
  // 3840x2160, and passes, while 4096x2160 has 8847360 and is refused although both sides are well
  // below 8192.
  if (pixels > kMaxVideoPixels) {
    error = "--video-size " + v + " has " + std::to_string(pixels) + " pixels, more than the " +
            std::to_string(kMaxVideoPixels) + " (3840x2160) a video may have: the encoder's memory grows with "
            "them, to about 1 GB there";
    return false;
  }
  // Set only once the size has passed every test; ParseOptions() uses it to refuse a size that
  // would have no effect.
  o.videoSizeGiven = true;
  return true;
}

bool TakeScreenshotSize(Options& o, const std::string& v, std::string& error) {
  // Odd numbers are fine here and no pixel limit applies, unlike --video-size, so 8192x8192 is
  // accepted.
  if (!ParseSize(v, o.screenshotWidth, o.screenshotHeight)) {
    error = "--screenshot-size wants WxH, numbers 1..8192, not '" + v + "'";
    return false;
  }
  return true;
}

// One row per option, and the parser, the usage lines, the help and the host check all read it, so
// a new option needs a row here and a handler. The fourth field holds flags: the hosts that take
// the option, plus kInConfig; 0 there means that both hosts take it. The rows that end in `true`
// are those whose handlers append to a list. The texts repeat limits and defaults by hand, such as
// the 600 ticks, and must be changed along with them.
constexpr options::Option<Options> kOptionTable[] = {
    {"--fullscreen", Value::None, nullptr, kWindowHost | kInConfig, "start fullscreen (the cursor is hidden there)",
     options::Set<&Options::fullscreen>},
    {"--scale", Value::Number, "N", kWindowHost | kInConfig,
     "a window of N x 320x240, reduced to the largest that fits the screen (default: the largest that fits)",
     TakeScale},
    {"--integer-scaling", Value::None, nullptr, kWindowHost | kInConfig, "whole multiples of 320x240 only, letterboxed",
     options::Set<&Options::integerScaling>},
    {"--volume", Value::Number, "N", kWindowHost | kInConfig,
     "the sound at N of 100 (default 100; 9 and 0 change it, M mutes); the card's sound and its recordings stay as "
     "they are",
     TakeVolume},
    {"--present", Value::Pattern, "PATH", kWindowHost | kInConfig,
     "how frames reach the window: auto (the default: an SDL renderer on a GPU, else the X server's scaling, else "
     "the window's surface), renderer, x-server or surface",
     TakePresent},
    {"--capture-dir", Value::Text, "DIR", kWindowHost | kInConfig,
     "where F12's screenshots and F9's recordings go, made when missing (default: the current directory)",
     options::Store<&Options::captureDir>},
    {"--record", Value::Text, "FILE.keys", kWindowHost, "write the session's keys as it goes, for --replay",
     options::Store<&Options::record>},
    {"--headless", Value::None, nullptr, 0, "run in virtual time without a window, deterministically",
     options::Set<&Options::headless>},
    {"--replay", Value::Text, "FILE.keys", kHeadlessHost,
     "run a recorded session again, exactly; it ends where the recording ended (unless --ticks says otherwise)",
     options::Store<&Options::replay>},
    {"--keys", Value::Text, "FILE.keys", kHeadlessHost, "a key file as a script, instead of many --press",
     options::Store<&Options::keys>},
    {"--data", Value::Text, "DIR", kEveryHost,
     "your data files (scene, font, music): each file is taken from DIR when it is there, else from the default "
     "data (the build's, or an installed grotto's); without --data the current directory plays DIR's part when it "
     "holds scene1.rgb",
     options::Store<&Options::data>},
    {"--verbose", Value::None, nullptr, kEveryHost,
     "say on stderr where each data file came from; in the window also SDL's and the audio library's own messages",
     options::Set<&Options::verbose>},
    {"--ticks", Value::Number, "N", kHeadlessHost,
     "run until tick N (1 tick = 19886/1193180 s), then press Esc and let the shutdown run to its end (default 600)",
     TakeTicks},
    {"--press", Value::Pattern, "KEY@T[+D]", kHeadlessHost,
     "hold KEY from tick T for D ticks (default 1); KEY is esc, home, end, pgup, pgdn, ins, del, minus, equals, "
     "lshift, rshift, a make code such as 0x47, or a cursor-block key xhome, xend, xpgup, xpgdn, xins, xdel (0xE0 "
     "prefixed)",
     TakePress, true},
    {"--screenshot", Value::Pattern, "T:FILE", kHeadlessHost, "save the frame shown at tick T as a 320x400 RGB PNG",
     TakeScreenshot, true},
    {"--screenshot-size", Value::Size, "WxH", kEveryHost | kInConfig, "save screenshots (and F12's) at WxH, the picture at 4:3",
     TakeScreenshotSize},
    {"--wav", Value::Text, "FILE", kEveryHost, "save everything the sound card plays (8-bit mono WAV)",
     options::Store<&Options::wav>},
    {"--video", Value::Text, "FILE", kEveryHost,
     "save every frame scanned out: .mp4 or .mkv as H.264 with the sound in AAC, .y4m as raw 320x400 YUV4MPEG2 "
     "frames",
     options::Store<&Options::video>},
    {"--video-size", Value::Size, "WxH", kEveryHost,
     "size of an .mp4 or .mkv video, and of F9's (default 960x720: the picture at 4:3, square pixels, "
     "nearest-neighbour)",
     TakeVideoSize},
    {"--no-sound", Value::None, nullptr, kEveryHost | kInConfig, "a PC without a sound card: grotto runs silent",
     options::Set<&Options::noSound>},
    {"--stats", Value::None, nullptr, kEveryHost,
     "headless: machine seconds per real second at the end; window: the audio queue's depth every 10 s",
     options::Set<&Options::stats>},
    {"--debug-scene-palette", Value::None, nullptr, kHeadlessHost,
     "a debugging aid: show the pages through scene1.rgb instead of the DAC; the program runs exactly as without it",
     options::Set<&Options::debugScenePalette>},
    {"--config", Value::Text, "FILE", kEveryHost,
     "read the settings from FILE instead of grotto.conf in $XDG_CONFIG_HOME/grotto (~/.config/grotto); the "
     "headless host reads none without it",
     options::Store<&Options::config>},
    {"--set", Value::Pattern, "KEY=VALUE", kEveryHost,
     "a line of grotto.conf, after the file's lines (--set fullscreen=no)", TakeSet, true},
    {"--print-config", Value::None, nullptr, 0,
     "print the settings in force, the file's and the command line's, as a grotto.conf with comments",
     options::Set<&Options::printConfig>},
    {"--version", Value::None, nullptr, 0, "grotto's version", options::Set<&Options::version>},
};

// Why the chosen host refuses `row`, or "" when it takes it.
std::string Refusal(const options::Option<Options>& row, bool headless) {
  // Only the host bits count; kInConfig plays no part in this test. With --headless, --scale lacks
  // the headless bit and is refused as an option for the window; without it, --press is told that
  // it needs --headless.
  if (row.where == 0 || (row.where & (headless ? kHeadlessHost : kWindowHost)) != 0) return "";
  if (headless) return std::string(row.name) + " is for the window, not --headless";
  return std::string(row.name) + " needs --headless";
}

}  // namespace

// The span refers to a constant table that lasts as long as the program, so callers may keep it.
std::span<const options::Option<Options>> OptionTable() { return kOptionTable; }

std::string Usage() {
  // The two synopsis lines are drawn from the table, one for each host, while the key list after
  // them is written by hand and has to follow changes to the bindings.
  std::string text = options::Synopsis("usage: grotto", kOptionTable, kWindowHost) +
                     options::Synopsis("       grotto --headless", kOptionTable, kHeadlessHost) +
                     "       grotto --help | --version | --print-config\n"
                     "\n"
                     "Keys: W/S, Up/Down or Home/End faster forward/backward; A/D, Left/Right or\n"
                     "Del/PgDn turn; Q/E, comma/period or Ins/PgUp slide left/right; R/F or\n"
                     "minus/equals rise/sink; Esc quits.\n"
                     "The digits in the corner are frames per second. After seven seconds without a\n"
                     "key the view starts flying by itself, until you fly again.\n"
                     "In the window: P or Pause pauses and goes on, 9 and 0 volume down and up, M\n"
                     "mutes, F11 or Alt+Enter fullscreen, F12 saves grotto-NNNN.png, F9 starts and\n"
                     "stops recording the keys, video and sound into grotto-NNNN.keys/.mp4/.wav.\n"
                     "A gamepad: the left stick (or the d-pad) flies and turns, the right stick or the\n"
                     "shoulder buttons slide, the right and left triggers rise and sink, Start quits,\n"
                     "Back pauses.\n"
                     "Settings and key bindings: grotto.conf (man 5 grotto.conf; --print-config).\n"
                     "\n";
  for (const options::Option<Options>& o : kOptionTable) {
    // Masks off kInConfig, without which the comparisons below would fail for rows that carry it.
    // --scale is kWindowHost | kInConfig, which leaves kWindowHost and so the tag "(window) ".
    // Rows for both hosts, and rows with 0, get no tag.
    const unsigned hosts = o.where & kEveryHost;
    const char* only = hosts == kWindowHost ? "(window) " : hosts == kHeadlessHost ? "(headless) " : "";
    text += options::HelpLines(o.name, o.placeholder, only + std::string(o.help));
  }
  return text;
}

// Works in two stages: the table's handlers first take the options one at a time, and then the
// checks that need several options together are made. On false, `o` may be partly filled and
// should not be used.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  std::vector<const options::Option<Options>*> given;
  // Starts at argv + 1 to leave out the program's name, so argc must be at least 1. `given`
  // collects the rows of the options that were used, for the host check at the end.
  if (!options::Parse(std::vector<std::string>(argv + 1, argv + argc), kOptionTable, o, o.help, error, &given)) {
    return false;
  }
  // Has to come before the --video-size check, which reads the videoFormat set here.
  if (!o.video.empty() && !VideoFormatOf(o.video, o.videoFormat, error)) return false;
  if (!o.keys.empty() && !o.replay.empty()) {
    error = "--keys and --replay both give the keys: choose one";
    return false;
  }
  // (In the window it is also the size of F9's videos.)
  if (o.videoSizeGiven && o.headless && (o.video.empty() || o.videoFormat == VideoFormat::Y4m)) {
    error = "--video-size sets the size of an .mp4 or .mkv video (a .y4m video is the adapter's 320x400)";
    return false;
  }
  // Done after all options are read, because --headless may come last: "--press home@60
  // --headless" is accepted. A row that is taken sets `error` to the empty string, and the first
  // refusal ends the loop with its message in place.
  for (const options::Option<Options>* row : given) {
    error = Refusal(*row, o.headless);
    if (!error.empty()) return false;
  }
  return true;
}

}  // namespace host
