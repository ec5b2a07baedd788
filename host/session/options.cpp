// options.cpp -- parsing grotto's command line.
#include "host/session/options.h"

#include <charconv>

#include "host/media/scale.h"

namespace host {

const char kUsage[] =
    "usage: grotto [--data DIR] [--no-sound] [--fullscreen] [--scale N]\n"
    "              [--integer-scaling] [--stats] [--verbose] [--record FILE.keys]\n"
    "              [--wav FILE] [--video FILE] [--video-size WxH] [--screenshot-size WxH]\n"
    "       grotto --headless [--data DIR] [--ticks N] [--press KEY@T[+D]]...\n"
    "              [--keys FILE.keys | --replay FILE.keys]\n"
    "              [--screenshot T:FILE.png]... [--screenshot-size WxH] [--wav FILE]\n"
    "              [--video FILE.mp4|.mkv|.y4m] [--video-size WxH]\n"
    "              [--no-sound] [--stats] [--debug-scene-palette]\n"
    "       grotto --help | --version\n"
    "\n"
    "Keys: Home/End or Up/Down faster forward/backward; Del/PgDn or Left/Right turn;\n"
    "Ins/PgUp or comma/period slide left/right; minus/equals rise/sink; Esc quits.\n"
    "The digits in the corner are frames per second. After seven seconds without a\n"
    "key the view starts flying by itself, until you fly again.\n"
    "In the window: F11 or Alt+Enter fullscreen, F12 saves grotto-NNNN.png, F9 starts\n"
    "and stops recording the keys, video and sound into grotto-NNNN.keys/.mp4/.wav.\n"
    "\n"
    "  --fullscreen           start fullscreen (the cursor is hidden there)\n"
    "  --scale N              a window of N x 320x240 (default: as large as fits)\n"
    "  --integer-scaling      whole multiples of 320x240 only, letterboxed\n"
    "  --record FILE.keys     (window) write the session's keys as it goes, for --replay\n"
    "  --headless             run in virtual time without a window, deterministically\n"
    "  --replay FILE.keys     run a recorded session again, exactly; it ends where the\n"
    "                         recording ended (unless --ticks says otherwise)\n"
    "  --keys FILE.keys       a key file as a script, instead of many --press\n"
    "  --data DIR             your data files (scene, font, music): each file is taken\n"
    "                         from DIR when it is there, else from the data the build\n"
    "                         made; without --data the current directory plays DIR's\n"
    "                         part when it holds scene1.rgb\n"
    "  --verbose              say on stderr where each data file came from; in the\n"
    "                         window also SDL's and the audio library's own messages\n"
    "  --ticks N              run until tick N (1 tick = 19886/1193180 s), then press\n"
    "                         Esc and let the shutdown run to its end (default 600)\n"
    "  --press KEY@T[+D]      hold KEY from tick T for D ticks (default 1); KEY is esc,\n"
    "                         home, end, pgup, pgdn, ins, del, minus, equals, lshift,\n"
    "                         rshift, a make code such as 0x47, or a cursor-block key\n"
    "                         xhome, xend, xpgup, xpgdn, xins, xdel (0xE0 prefixed)\n"
    "  --screenshot T:FILE    save the frame shown at tick T as a 320x400 RGB PNG\n"
    "  --screenshot-size WxH  save screenshots (and F12's) at WxH, the picture at 4:3\n"
    "  --wav FILE             save everything the sound card plays (8-bit mono WAV)\n"
    "  --video FILE           save every frame scanned out: .mp4 or .mkv as H.264 with\n"
    "                         the sound in AAC, .y4m as raw 320x400 YUV4MPEG2 frames\n"
    "  --video-size WxH       size of an .mp4 or .mkv video, and of F9's (default\n"
    "                         960x720: the picture at 4:3, square pixels, nearest-neighbour)\n"
    "  --no-sound             a PC without a sound card: grotto runs silent\n"
    "  --stats                headless: machine seconds per real second at the end;\n"
    "                         window: the audio queue's depth every 10 s\n"
    "  --debug-scene-palette  (debugging) show the pages through scene1.rgb instead of\n"
    "                         the DAC; the program runs exactly as without it\n";

namespace {

// The most ticks a run, a press's start or its length may name: 100 million ticks are
// about 19 days of machine time, and sums of two such counts cannot wrap.
constexpr uint64_t kMaxTicks = 100'000'000;

// A number written in decimal digits alone (leading zeros are still decimal), 0..max.
bool ParseDecimal(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc{} || end != text.data() + text.size() || v > max) return false;
  value = v;
  return true;
}

// A make code written as 0x and one or two hex digits, 0x01..0x7F.
bool ParseMakeCode(const std::string& text, uint8_t& code) {
  if (text.size() < 3 || text.size() > 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), v, 16);
  if (ec != std::errc{} || end != text.data() + text.size() || v < 0x01 || v > 0x7F) return false;
  code = static_cast<uint8_t>(v);
  return true;
}

struct NamedKey {
  const char* name;
  uint8_t code;
  bool extended;
};

constexpr NamedKey kKeys[] = {
    {"esc", 0x01, false},   {"home", 0x47, false},  {"end", 0x4F, false},   {"pgup", 0x49, false},
    {"pgdn", 0x51, false},  {"ins", 0x52, false},   {"del", 0x53, false},   {"minus", 0x0C, false},
    {"equals", 0x0D, false}, {"lshift", 0x2A, false}, {"rshift", 0x36, false}, {"xhome", 0x47, true},
    {"xend", 0x4F, true},   {"xpgup", 0x49, true},  {"xpgdn", 0x51, true},  {"xins", 0x52, true},
    {"xdel", 0x53, true},
};

}  // namespace

bool KeyBytes(const std::string& name, std::vector<uint8_t>& make, std::vector<uint8_t>& brk) {
  make.clear();
  brk.clear();
  for (const NamedKey& k : kKeys) {
    if (name == k.name) {
      if (k.extended) make.push_back(0xE0);
      make.push_back(k.code);
      if (k.extended) brk.push_back(0xE0);
      brk.push_back(static_cast<uint8_t>(k.code | 0x80));
      return true;
    }
  }
  uint8_t code = 0;
  if (ParseMakeCode(name, code)) {
    make.push_back(code);
    brk.push_back(static_cast<uint8_t>(code | 0x80));
    return true;
  }
  return false;
}

bool ParsePress(const std::string& v, KeyPress& p) {
  size_t at = v.find('@');
  if (at == std::string::npos) return false;
  size_t plus = v.find('+', at);
  std::string tick = v.substr(at + 1, plus == std::string::npos ? std::string::npos : plus - at - 1);
  if (!KeyBytes(v.substr(0, at), p.make, p.brk) || !ParseDecimal(tick, kMaxTicks, p.tick)) return false;
  p.duration = 1;
  return plus == std::string::npos || (ParseDecimal(v.substr(plus + 1), kMaxTicks, p.duration) && p.duration > 0);
}

bool ParseSize(const std::string& text, int& width, int& height) {
  size_t x = text.find('x');
  if (x == std::string::npos) return false;
  uint64_t w = 0, h = 0;
  if (!ParseDecimal(text.substr(0, x), 8192, w) || !ParseDecimal(text.substr(x + 1), 8192, h) || w < 1 || h < 1) {
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  bool videoSized = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--no-sound") {
      o.noSound = true;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--debug-scene-palette") {
      o.debugScenePalette = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--integer-scaling") {
      o.integerScaling = true;
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--scale") {
      uint64_t n = 0;
      if (!value(v)) return false;
      if (!ParseDecimal(v, 16, n) || n < 1) {
        error = "--scale wants a factor of 320x240 (1..16), not '" + v + "'";
        return false;
      }
      o.scale = static_cast<int>(n);
    } else if (arg == "--data") {
      if (!value(o.data)) return false;
    } else if (arg == "--ticks") {
      if (!value(v)) return false;
      o.ticksGiven = true;
      if (!ParseDecimal(v, kMaxTicks, o.ticks)) {
        error = "--ticks wants a number of ticks (0..100000000, in decimal), not '" + v + "'";
        return false;
      }
    } else if (arg == "--press") {
      if (!value(v)) return false;
      KeyPress p;
      bool ok = ParsePress(v, p);
      if (!ok) {
        error = "--press wants KEY@T or KEY@T+D (KEY a key name or make code, T 0..100000000 and D 1..100000000 "
                "ticks in decimal), not '" + v + "'";
        return false;
      }
      o.presses.push_back(p);
    } else if (arg == "--screenshot") {
      if (!value(v)) return false;
      Screenshot s;
      size_t colon = v.find(':');
      if (colon == std::string::npos || !ParseDecimal(v.substr(0, colon), kMaxTicks, s.tick) ||
          colon + 1 == v.size()) {
        error = "--screenshot wants T:FILE.png (T a tick 0..100000000 in decimal), not '" + v + "'";
        return false;
      }
      s.path = v.substr(colon + 1);
      o.screenshots.push_back(s);
    } else if (arg == "--wav") {
      if (!value(o.wav)) return false;
    } else if (arg == "--video") {
      if (!value(o.video)) return false;
    } else if (arg == "--keys") {
      if (!value(o.keys)) return false;
    } else if (arg == "--replay") {
      if (!value(o.replay)) return false;
    } else if (arg == "--record") {
      if (!value(o.record)) return false;
    } else if (arg == "--video-size") {
      if (!value(v)) return false;
      if (!ParseSize(v, o.videoSize.width, o.videoSize.height) || o.videoSize.width % 2 || o.videoSize.height % 2) {
        error = "--video-size wants WxH, even numbers up to 8192, not '" + v + "'";
        return false;
      }
      videoSized = true;
    } else if (arg == "--screenshot-size") {
      if (!value(v)) return false;
      if (!ParseSize(v, o.screenshotWidth, o.screenshotHeight)) {
        error = "--screenshot-size wants WxH, numbers 1..8192, not '" + v + "'";
        return false;
      }
    } else {
      error = "unknown argument '" + arg + "'";
      return false;
    }
  }
  if (!o.video.empty() && !VideoFormatOf(o.video, o.videoFormat, error)) return false;
  if (!o.keys.empty() && !o.replay.empty()) {
    error = "--keys and --replay both give the keys: choose one";
    return false;
  }
  // (In the window it is also the size of F9's videos.)
  if (videoSized && o.headless && (o.video.empty() || o.videoFormat == VideoFormat::Y4m)) {
    error = "--video-size sets the size of an .mp4 or .mkv video (a .y4m video is the adapter's 320x400)";
    return false;
  }
  return true;
}

}  // namespace host
