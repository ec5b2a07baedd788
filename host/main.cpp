// main.cpp -- grotto's executable: parses the command line, finds the data directory
// and hands the machine to the chosen host.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/headless.h"
#include "host/options.h"
#include "host/window.h"

namespace {

namespace fs = std::filesystem;

// --data DIR; else the current directory when it holds the scene; else the data
// directory beside the executable (where the build puts it); else the build's own.
bool FindDataDirectory(const host::Options& o, std::string& dir, std::string& error) {
  std::error_code ec;
  if (!o.data.empty()) {
    if (!fs::is_directory(o.data, ec)) {
      error = "--data " + o.data + ": not a directory";
      return false;
    }
    dir = o.data;
    return true;
  }
  if (fs::exists("scene1.rgb", ec)) {
    dir = ".";
    return true;
  }
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::exists(exe.parent_path() / "data" / "scene1.rgb", ec)) {
    dir = (exe.parent_path() / "data").string();
    return true;
  }
  dir = GROTTO_DATA_DIR;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "grotto: %s (grotto --help lists the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(host::kUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("grotto %s\n", GROTTO_VERSION);
    return 0;
  }
  std::string dir;
  if (!FindDataDirectory(options, dir, error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }
  if (options.headless && (options.fullscreen || options.scale != 0 || options.integerScaling)) {
    std::fprintf(stderr, "grotto: --fullscreen, --scale and --integer-scaling are for the window, not --headless\n");
    return 2;
  }
  if (options.headless && !options.record.empty()) {
    std::fprintf(stderr, "grotto: --record records a window session; a headless run is already its options\n");
    return 2;
  }
  if (options.headless) return host::RunHeadless(options, dir);
  if (!options.presses.empty() || !options.screenshots.empty() || !options.keys.empty() || !options.replay.empty() ||
      options.ticksGiven || options.debugScenePalette) {
    std::fprintf(stderr,
                 "grotto: --ticks, --press, --keys, --replay, --screenshot and --debug-scene-palette need --headless\n");
    return 2;
  }
  return host::RunWindow(options, dir);
}
