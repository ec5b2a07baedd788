// cli.cpp -- parses the grotto-mkmusic command line: makes the theme's module, and
// renders it (or another module file) to a WAV file for listening.
#include "tools/mkmusic/cli.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tools/common/options.h"
#include "tools/mkmusic/module.h"
#include "tools/mkmusic/player.h"
#include "tools/mkmusic/theme.h"

namespace mkmusic {
namespace {

constexpr const char* kUsage =
    "usage: grotto-mkmusic [--out DIR]\n"
    "       grotto-mkmusic --render FILE.wav [--seconds N] [--module FILE.dm] [--out DIR]\n"
    "Makes grotto's music module gtheme01.dm in DIR (default: here), the same bytes every run.\n"
    "--render plays the module just made, or the module FILE.dm, for N seconds (default: one\n"
    "pass of the piece and its tail) into FILE.wav, 8-bit mono at 22222 Hz.\n";

constexpr double kMaxSeconds = 4 * 3600;

struct Options {
  std::string out, render, module;  // empty: not given (a value is never empty)
  bool help = false;
  double seconds = 0;  // 0: one pass
};

// False with a message for a bad command line.
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
  auto seconds = [&o](const std::string& value, std::string& why) {
    char* end = nullptr;
    double s = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end || !(s > 0) || s > kMaxSeconds) {
      why = "--seconds wants a number of seconds above 0, up to 14400, not '" + value + "'";
      return false;
    }
    o.seconds = s;
    return true;
  };
  if (!tools::ParseOptions(args,
                           {tools::StringOption("--out", o.out), tools::StringOption("--render", o.render),
                            tools::StringOption("--module", o.module), {"--seconds", seconds}},
                           o.help, error))
    return false;
  if (o.render.empty() && (o.seconds > 0 || !o.module.empty())) {
    error = "--seconds and --module go with --render";
    return false;
  }
  if (!o.module.empty() && !o.out.empty()) {
    error = "--module renders an existing file; --out makes the theme, not both";
    return false;
  }
  return true;
}

}  // namespace

int RunMkmusic(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  std::string error;
  if (!Parse(args, o, error)) {
    err << "grotto-mkmusic: " << error << "\n" << kUsage;
    return 2;
  }
  if (o.help) {
    out << kUsage;
    return 0;
  }

  Module module;
  std::vector<uint8_t> bytes;
  double passSeconds = 0;
  if (o.module.empty()) {
    Score score;
    if (!MakeTheme(module, error, &score)) {
      err << "grotto-mkmusic: the score: " << error << "\n";
      return 1;
    }
    passSeconds = (1.0 + score.passRows) * score.speed * kBlockSamples / kOutputRate;
    if (!o.out.empty() || o.render.empty()) {
      std::string dir = o.out.empty() ? "." : o.out;
      std::error_code ec;  // a directory that cannot be made shows up as the write's error
      std::filesystem::create_directories(dir, ec);
      std::string path = (std::filesystem::path(dir) / kModuleFile).string();
      bytes = ModuleBytes(module);
      if (!WriteFile(path, bytes, error)) {
        err << "grotto-mkmusic: " << error << "\n";
        return 1;
      }
      out << "wrote " << path << " (" << bytes.size() << " bytes: " << score.passes << " passes of "
          << std::lround(passSeconds) << " s)\n";
    }
  } else {
    size_t consumed = 0;
    if (!ReadFile(o.module, bytes, error)) {
      err << "grotto-mkmusic: " << error << "\n";
      return 1;
    }
    if (!ParseModule(bytes, module, consumed, error)) {
      err << "grotto-mkmusic: " << o.module << ": " << error << "\n";
      return 1;
    }
    passSeconds = 150;  // a file has no score to time a pass by: about the theme's
  }

  if (!o.render.empty()) {
    double seconds = o.seconds > 0 ? o.seconds : passSeconds + 5;
    uint32_t blocks = static_cast<uint32_t>(std::ceil(seconds * kOutputRate / kBlockSamples));
    if (bytes.empty()) bytes = ModuleBytes(module);
    RenderStats stats;
    std::vector<uint8_t> samples;
    if (!PlayModule(bytes, blocks, samples, &stats, error)) {
      err << "grotto-mkmusic: " << error << "\n";
      return 1;
    }
    if (!WriteWav(o.render, samples, error)) {
      err << "grotto-mkmusic: " << error << "\n";
      return 1;
    }
    out << "rendered " << o.render << " (" << blocks << " blocks, " << samples.size() / double(kOutputRate)
        << " s; peak " << stats.peak << " of 128, " << stats.wrapped << " samples wrapped, up to " << stats.maxVoices
        << " voices)\n";
  }
  return 0;
}

}  // namespace mkmusic
