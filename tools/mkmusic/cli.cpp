// cli.cpp -- the grotto-mkmusic command line: makes a module from the theme, a score
// file or a MOD file, renders one through grotto's sound system, and tells what one holds.
#include "tools/mkmusic/cli.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lib/files/output.h"
#include "lib/files/wav.h"
#include "lib/options/options.h"
#include "tools/mkmusic/compile.h"
#include "tools/mkmusic/info.h"
#include "tools/mkmusic/modimport.h"
#include "tools/mkmusic/module.h"
#include "tools/mkmusic/player.h"
#include "tools/mkmusic/theme.h"

namespace mkmusic {
namespace {

// Turns the arguments into an exit status in two stages. Parse fills Options and rejects
// combinations that contradict each other, so the rest can branch on which strings are empty.
// RunMkmusic then either describes a module file and stops, or gets a module from one of four
// sources (a module file, a MOD import, a score, the theme) and leaves its file image in `bytes`,
// which is what gets written, rendered or both. Failures, warnings and progress go to `err`,
// results to `out`.
constexpr const char* kSynopsis =
    "usage: grotto-mkmusic [--score FILE.txt | --import SONG.mod] [--out DIR]\n"
    "       grotto-mkmusic --render FILE.wav [--seconds N] [--module FILE.dm | --score FILE.txt | --import SONG.mod]\n"
    "                      [--out DIR]\n"
    "       grotto-mkmusic --info FILE.dm\n"
    "Makes the music module gtheme01.dm in DIR (default: here) from grotto's theme, from a score\n"
    "file (the language: docs/score.md) or from a ProTracker-style MOD file.\n"
    "--render plays the module just made, or the module FILE.dm, through grotto's own sound\n"
    "system for N seconds (default: a score's first pass, a module's whole piece, and a few\n"
    "seconds more) into FILE.wav, 8-bit mono at 22222 Hz: the bytes grotto's card plays.\n"
    "--info tells what a module holds and what of it grotto would read outside its data.\n";

// The same limit is spelled out as 14400 in the --seconds help and error texts, so they have to
// change together.
constexpr double kMaxSeconds = 4 * 3600;
constexpr double kTailSeconds = 5;       // a render's default length after the music
constexpr double kProgressSeconds = 5;   // renders longer than this show their progress on a terminal

struct Options {
  std::string out, render, module, score, import, info;  // empty: not given (a value is never empty)
  bool help = false;
  double seconds = 0;  // 0: the default length
};

// Decimal digits with an optional fraction: no sign, exponent, hex or "inf".
bool TakeSeconds(Options& o, const std::string& value, std::string& error) {
  double s = 0;
  // The character check shuts out signs, exponents and "inf". The end check below catches what
  // still gets through, such as "1.5.2", where parsing stops at the second dot. A lone "." fails
  // for lack of a digit.
  bool digits = !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos &&
                value.find_first_of("0123456789") != std::string::npos;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s, std::chars_format::fixed);
  // Zero has to be refused, since Options::seconds uses 0 for an option not given.
  if (!digits || ec != std::errc{} || end != value.data() + value.size() || !(s > 0) || s > kMaxSeconds) {
    error = "--seconds wants a number of seconds above 0, up to 14400, not '" + value + "'";
    return false;
  }
  o.seconds = s;
  return true;
}

using options::Value;
constexpr options::Option<Options> kOptions[] = {
    {"--score", Value::Text, "FILE.txt", 0, "compile the module from this score instead of grotto's theme",
     options::Store<&Options::score>},
    {"--import", Value::Text, "SONG.mod", 0, "make the module from a ProTracker-style MOD file",
     options::Store<&Options::import>},
    {"--out", Value::Text, "DIR", 0, "write gtheme01.dm into DIR (default: the current directory)",
     options::Store<&Options::out>},
    {"--render", Value::Text, "FILE.wav", 0, "play the module through grotto's sound system into FILE.wav",
     options::Store<&Options::render>},
    {"--seconds", Value::Number, "N", 0, "with --render: how long to play (above 0, up to 14400; a fraction may follow)",
     TakeSeconds},
    {"--module", Value::Text, "FILE.dm", 0, "with --render: play this module file instead of making one",
     options::Store<&Options::module>},
    {"--info", Value::Text, "FILE.dm", 0, "tell what a module holds and what of it grotto would read outside its data",
     options::Store<&Options::info>},
};

const std::string kUsage = std::string(kSynopsis) + "\n" + options::Help(kOptions);

// False with a message for a bad command line.
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
  if (!options::Parse(args, kOptions, o, o.help, error)) return false;
  // None is fine too: it selects the theme.
  const int sources = !o.module.empty() + !o.score.empty() + !o.import.empty();
  // Tested before the others, so --info beside two sources gets this message and not the one about
  // sources.
  if (!o.info.empty() && (sources || !o.render.empty() || !o.out.empty() || o.seconds > 0)) {
    error = "--info reads a module file and goes with nothing else";
    return false;
  }
  if (sources > 1) {
    error = "give one of --module, --score and --import";
    return false;
  }
  // A module file that is not rendered would leave nothing to do, and a length means nothing
  // without a render.
  if (o.render.empty() && (o.seconds > 0 || !o.module.empty())) {
    error = "--seconds and --module go with --render";
    return false;
  }
  if (!o.module.empty() && !o.out.empty()) {
    error = "--module renders an existing file; --out makes a module, not both";
    return false;
  }
  return true;
}

// Writes the module into DIR/gtheme01.dm and says so.
bool Write(const std::string& out, const std::vector<uint8_t>& bytes, const std::string& what, std::ostream& report,
           std::string& error) {
  std::string dir = out.empty() ? "." : out;
  std::error_code ec;  // a directory that cannot be made shows up as the write's error
  std::filesystem::create_directories(dir, ec);
  std::string path = (std::filesystem::path(dir) / kModuleFile).string();
  if (!files::WriteFile(path, bytes.data(), bytes.size(), error)) return false;
  report << "wrote " << path << " (" << bytes.size() << " bytes: " << what << ")\n";
  return true;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

}  // namespace

int RunMkmusic(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal) {
  Options o;
  std::string error;
  if (!Parse(args, o, error)) {
    err << "grotto-mkmusic: " << error << "\n" << kUsage;
    return 2;
  }
  // The conflict checks in Parse have run by now, so --help beside contradicting options ends with
  // status 2 instead of the help on `out`.
  if (o.help) {
    out << kUsage;
    return 0;
  }
  // Prints the message and yields status 1, so a failing step can end the run in a single return
  // statement.
  auto failed = [&err](const std::string& why) {
    err << "grotto-mkmusic: " << why << "\n";
    return 1;
  };
  constexpr double kBlockSeconds = double(kBlockSamples) / kOutputRate;

  if (!o.info.empty()) {
    std::vector<uint8_t> bytes;
    if (!files::ReadRegularFile(o.info, bytes, error)) return failed(error);
    return DescribeModule(o.info, bytes, out) ? 0 : 1;
  }

  // Whichever branch runs must fill both `bytes` and defaultSeconds: the render plays the bytes,
  // while `module` serves to measure the piece and to be serialized.
  Module module;
  std::vector<uint8_t> bytes;
  double defaultSeconds = 0;  // of the render
  if (!o.module.empty()) {
    size_t consumed = 0;
    if (!files::ReadRegularFile(o.module, bytes, error)) return failed(error);
    // ParseModule is not given the path, so the file name is put before its message here; the read
    // error above is passed on as it is.
    if (!ParseModule(bytes, module, consumed, error)) return failed(o.module + ": " + error);
    // PieceBlocks gives 0 for a module without events, so such a module still renders one block
    // plus the 5-second tail.
    defaultSeconds = (1 + PieceBlocks(module)) * kBlockSeconds + kTailSeconds;
  } else if (!o.import.empty()) {
    std::vector<uint8_t> file;
    if (!files::ReadRegularFile(o.import, file, error)) return failed(error);
    ImportReport report;
    if (!ImportMod(file, module, report, error)) return failed(o.import + ": " + error);
    // Warnings neither stop the import nor change the exit status.
    for (const std::string& warning : report.warnings) err << "grotto-mkmusic: " << o.import << ": warning: " << warning << "\n";
    // Comes before serializing and writing, so a module that fails the check never reaches the
    // disk.
    if (!FitsFile(module, error)) return failed(o.import + ": " + error);
    bytes = ModuleBytes(module);
    const double seconds = (1 + PieceBlocks(module)) * kBlockSeconds;
    defaultSeconds = seconds + kTailSeconds;
    // A render alone leaves no module behind: --import a.mod --render b.wav makes just the WAV,
    // and adding --out makes both.
    if ((!o.out.empty() || o.render.empty()) &&
        !Write(o.out, bytes, report.summary + ", " + Seconds(seconds), out, error))
      return failed(error);
  } else {
    Score score;
    // Either call also fills `score`, whose rows and speed give the length below. CompileScoreFile
    // runs FitsFile itself, so a score needs no check here.
    bool made = o.score.empty() ? MakeTheme(module, error, &score) : CompileScoreFile(o.score, module, error, &score);
    if (!made) return failed(error);
    bytes = ModuleBytes(module);
    // A pass is (1 + passRows) rows of `speed` blocks: with passRows 127 and speed 6, 128 * 6 =
    // 768 blocks.
    const double pass = (1.0 + score.passRows) * score.speed * kBlockSeconds;
    defaultSeconds = kBlockSeconds + pass + kTailSeconds;
    if ((!o.out.empty() || o.render.empty()) &&
        !Write(o.out, bytes, std::to_string(score.passes) + " passes of " + Seconds(pass), out, error))
      return failed(error);
  }

  if (!o.render.empty()) {
    // The cap is for the default length, as TakeSeconds has already bounded a given one; a piece
    // longer than four hours is cut to 14400 seconds.
    const double seconds = o.seconds > 0 ? o.seconds : std::min(defaultSeconds, kMaxSeconds);
    // Rounds up to whole blocks, so the WAV can run slightly longer than asked, and even a tiny
    // length gives one block.
    const uint32_t blocks = static_cast<uint32_t>(std::ceil(seconds / kBlockSeconds));
    const bool showProgress = terminal && seconds > kProgressSeconds;
    uint32_t shown = 0;
    auto progress = [&](uint32_t played) {
      // Redraws once 60 more blocks have played, and at the end whatever the gap: 130 blocks,
      // reported one by one, show at 60, 120 and 130. The subtraction is unsigned, so `played`
      // must not go backwards.
      if (!showProgress || (played - shown < 60 && played < blocks)) return;
      shown = played;
      err << "\rrendering " << o.render << ": " << Seconds(played * kBlockSeconds) << " of " << Seconds(blocks * kBlockSeconds)
          << " (" << played * 100 / blocks << "%)" << std::flush;
    };
    RenderStats stats;
    std::vector<uint8_t> samples;
    bool played = PlayModule(bytes, blocks, samples, &stats, error, progress);
    // Erases the progress line before an error or the result is printed, hence ahead of the check
    // on `played`.
    if (showProgress) err << "\r\x1b[K" << std::flush;
    if (!played) return failed(error);
    // Opened after playing has succeeded, so a failed render leaves an existing WAV as it was; a
    // module written above stays in either case.
    if (!files::WriteWav(o.render, kOutputRate, samples, error)) return failed(error);
    out << "rendered " << o.render << " (" << blocks << " blocks, " << Seconds(samples.size() / double(kOutputRate))
        << "; peak " << stats.peak << " of 128, " << stats.wrapped << " samples wrapped, up to " << stats.maxVoices
        << " voices)\n";
  }
  return 0;
}

}  // namespace mkmusic
