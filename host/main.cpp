// main.cpp -- grotto's executable: parses the command line, chooses the data path and
// hands the machine to the chosen host.
#include <cstdio>
#include <string>

#include "host/headless/headless.h"
#include "host/session/data_files.h"
#include "host/session/options.h"
#include "host/window/window.h"
#include "lib/files/output.h"

namespace {

int Run(int argc, char** argv) {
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
  host::DataFiles files;
  if (!files.choose(options, error)) {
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
  if (options.headless) return host::RunHeadless(options, files);
  if (!options.presses.empty() || !options.screenshots.empty() || !options.keys.empty() || !options.replay.empty() ||
      options.ticksGiven || options.debugScenePalette) {
    std::fprintf(stderr,
                 "grotto: --ticks, --press, --keys, --replay, --screenshot and --debug-scene-palette need --headless\n");
    return 2;
  }
  return host::RunWindow(options, files);
}

}  // namespace

// Output that could not be written to stdout (a full disk, a closed pipe) makes a
// run that ended well end with status 2.
int main(int argc, char** argv) {
  files::ReportBrokenPipes();
  return files::FinishStdout("grotto", Run(argc, argv), 2);
}
