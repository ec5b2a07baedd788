// harness.h -- what the fuzz harnesses share: a private scratch directory for the
// files an input becomes, a machine attached to the platform in it, and the check that
// turns a broken expectation into a crash libFuzzer keeps.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/pc.h"
#include "platform/system.h"

namespace fuzz {

// Stops the run with `what` when `ok` is false, so the input is saved as a crash.
inline void Expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz expectation failed: %s\n", what);
  std::abort();
}

// A directory of this process's own (parallel jobs each get one), removed at exit.
inline const std::string& Scratch() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/grotto-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    Expect(made != nullptr, "cannot make a scratch directory");
    std::string d = made;
    static std::string removeAtExit = d;
    std::atexit([] { std::system(("rm -rf '" + removeAtExit + "'").c_str()); });
    return d;
  }();
  return dir;
}

// Writes `size` bytes as the scratch file `name`; its path.
inline std::string WriteScratch(const char* name, const uint8_t* data, size_t size) {
  std::string path = Scratch() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Expect(f != nullptr, "cannot write a scratch file");
  if (size) std::fwrite(data, 1, size, f);
  Expect(std::fclose(f) == 0, "cannot write a scratch file");
  return path;
}

// The program's console output, dropped.
class SilentConsole : public platform::ConsoleSink {
 public:
  void write(const char*, size_t) override {}
};

// The process's machine (unpaced), without a sound card, attached to the platform
// with the scratch directory as the program's current directory.
inline pc::Machine& TheMachine() {
  static SilentConsole console;
  static pc::Machine* machine = [] {
    pc::Machine::Config config;
    config.soundCard = false;
    auto* m = new pc::Machine(config);
    platform::Attach({m, {Scratch()}, &console});
    return m;
  }();
  return *machine;
}

// The platform attached afresh: all of the program's memory free again, so every input
// allocates as at start-up.
inline void FreshMemory() {
  static SilentConsole console;
  platform::Attach({&TheMachine(), {Scratch()}, &console});
}

}  // namespace fuzz
