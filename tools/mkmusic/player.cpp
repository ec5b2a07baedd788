// player.cpp -- runs the sound part of grotto's start-up on an emulated PC (card on,
// sound tables, the module loaded from a file, music started) and records what the
// card plays until the render is long enough.
#include "tools/mkmusic/player.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "lib/files/output.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "sound/driver.h"
#include "sound/mixing.h"
#include "sound/module.h"
#include "sound/sequencer.h"
#include "sound/state.h"

namespace mkmusic {
namespace {

// The card's bytes, in the order it plays them.
class Card : public pc::AudioSink {
 public:
  void samples(pc::Nanos, pc::Nanos, const uint8_t* data, size_t count) override {
    bytes.insert(bytes.end(), data, data + count);
  }
  std::vector<uint8_t> bytes;
};

// The program's console: kept to explain a failure.
class Console : public platform::ConsoleSink {
 public:
  void write(const char* text, size_t length) override { text_.append(text, length); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A directory of its own for the module file the program's loader reads, removed
// with everything in it at the end.
class PrivateDirectory {
 public:
  PrivateDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "grotto-mkmusic-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateDirectory() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The platform attached to `machine` for as long as it lives, the sound system at its
// program-start state before and after.
class Attached {
 public:
  Attached(pc::Machine& machine, const std::string& directory, Console& console) {
    ResetSoundSystem();
    platform::System system;
    system.machine = &machine;
    system.dataPath = {directory};
    system.console = &console;
    platform::Attach(system);
  }
  ~Attached() {
    platform::Detach();
    ResetSoundSystem();
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
};

void Measure(RenderStats& stats) {
  for (int32_t sum : MixBuffer) {
    int32_t s = sum >> 2;
    if (s < -128 || s > 127) ++stats.wrapped;
    stats.peak = std::max(stats.peak, std::abs(s));
  }
  int playing = 0;
  for (const VoiceRecord& v : Voice) playing += v.active & 1;
  stats.maxVoices = std::max(stats.maxVoices, playing);
}

}  // namespace

bool PlayModule(const std::vector<uint8_t>& bytes, uint32_t blocks, std::vector<uint8_t>& out, RenderStats* stats,
                std::string& error, const std::function<void(uint32_t)>& progress) {
  RenderStats local;
  RenderStats& s = stats ? *stats : local;
  s = RenderStats{};
  out.clear();
  PrivateDirectory dir;
  if (dir.path().empty()) {
    error = "cannot make a temporary directory for the module";
    return false;
  }
  if (!files::WriteFile((std::filesystem::path(dir.path()) / kModuleFile).string(), bytes.data(), bytes.size(), error))
    return false;

  pc::Machine::Config config;
  config.soundCard = true;
  pc::Machine machine(config);
  Card card;
  machine.dsp()->setSink(&card);
  Console console;
  const size_t wanted = size_t{blocks} * kBlockSamples;
  try {
    Attached attached(machine, dir.path(), console);
    // The program's start-up, as far as the sound goes.
    InitSound(1);
    if (!soundActive) {
      error = "the sound card did not start: " + console.text();
      return false;
    }
    BuildSoundTables();
    if (!LoadModule(kModuleFile)) {
      error = "grotto's loader cannot read the module: " + console.text();
      InitSound(0);
      return false;
    }
    StartMusic();
    // Each sound interrupt follows the end of a block the card played and mixes the
    // block after it; the last block recorded is not mixed into the statistics.
    while (card.bytes.size() < wanted) {
      const size_t before = card.bytes.size();
      platform::WaitForInterrupt();
      if (card.bytes.size() == before) continue;  // another interrupt (the BIOS tick)
      const uint32_t played = static_cast<uint32_t>(card.bytes.size() / kBlockSamples);
      if (played < blocks) Measure(s);
      if (progress) progress(std::min(played, blocks));
    }
    InitSound(0);
  } catch (const pc::Fault& f) {
    error = std::string("the emulated PC faulted: ") + f.what();
    return false;
  } catch (const platform::ProgramExit& e) {
    error = "the sound system ended the program with status " + std::to_string(e.status) + ": " + console.text();
    return false;
  }
  machine.dsp()->setSink(nullptr);
  card.bytes.resize(wanted);
  out = std::move(card.bytes);
  return true;
}

std::vector<uint8_t> RenderModule(const Module& module, uint32_t blocks, RenderStats* stats) {
  std::vector<uint8_t> out;
  std::string error;
  PlayModule(ModuleBytes(module), blocks, out, stats, error);
  return out;
}

}  // namespace mkmusic
