// main.cpp -- grotto's executable: parses the command line, reads the config file,
// chooses the data path and hands the machine to the chosen host.
#include <cstdio>
#include <string>

#include "host/headless/headless.h"
#include "host/session/config.h"
#include "host/session/data_files.h"
#include "host/session/options.h"
#include "host/window/window.h"
#include "lib/files/output.h"

namespace {

int Run(int argc, char** argv) {
  host::Options commandLine;
  std::string error;
  if (!host::ParseOptions(argc, argv, commandLine, error)) {
    std::fprintf(stderr, "grotto: %s (grotto --help lists the options)\n", error.c_str());
    return 2;
  }
  if (commandLine.help) {
    std::fputs(host::Usage().c_str(), stdout);
    return 0;
  }
  if (commandLine.version) {
    std::printf("grotto %s\n", GROTTO_VERSION);
    return 0;
  }
  host::Config config;
  host::Options options;
  std::string source;
  if (!host::SettleOptions(argc, argv, commandLine, config, source, options, error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }
  if (options.printConfig) {
    std::fputs(config.print(source).c_str(), stdout);
    return 0;
  }
  host::DataFiles files;
  if (!files.choose(options, error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }
  return options.headless ? host::RunHeadless(options, files) : host::RunWindow(options, files);
}

}  // namespace

// Output that could not be written to stdout (a full disk, a closed pipe) makes a
// run that ended well end with status 2.
int main(int argc, char** argv) {
  files::ReportBrokenPipes();
  return files::FinishStdout("grotto", Run(argc, argv), 2);
}
