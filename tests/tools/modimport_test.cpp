// modimport_test.cpp -- tracker modules written by the test, imported: each one rendered
// by the tool and by another player (openmpt123) and compared (length, loudness over
// time, pitch); and the layouts, samples, refusals and limits of the import itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/spawn.h"
#include "tests/tools/render_compare.h"
#include "tests/tools/tools_support.h"
#include "tests/tools/tracker_files.h"
#include "tools/mkmusic/cli.h"
#include "tools/mkmusic/info.h"
#include "tools/mkmusic/modimport.h"
#include "tools/mkmusic/module.h"
#include "tools/mkmusic/player.h"

namespace {

using namespace mkmusic;
using tools_test::ItWriter;
using tools_test::ModWriter;
using tools_test::S3mWriter;
using tools_test::Sine;
using tools_test::XmWriter;

constexpr double kBlockSeconds = double(kBlockSamples) / kOutputRate;
constexpr int kEnvelopeWindow = kOutputRate / 20;  // 50 ms

// ProTracker's periods of C-1 .. B-3 at finetune 0.
constexpr int kC1 = 856, kE1 = 678, kG1 = 570, kC2 = 428, kD2 = 381, kE2 = 339, kF2 = 320, kG2 = 285, kA2 = 254, kC3 = 214;

// A sine that dies away over `frames` (a struck sound: where it starts shows in the loudness).
std::vector<int8_t> Decaying(size_t frames, double period) {
  std::vector<int8_t> out = Sine(frames, period, 110);
  for (size_t i = 0; i < frames; ++i) out[i] = static_cast<int8_t>(out[i] * (1.0 - double(i) / frames));
  return out;
}

// A pitch to compare: the tone between two song times, within a frequency range.
struct Probe {
  double from, to, loHz, hiHz;
};

struct Heard {
  double ours = 0, theirs = 0;  // the song's seconds: where its last row ends
  double correlation = 0;       // of the two 50 ms loudness envelopes
  std::vector<double> cents;    // our pitch against theirs, per probe
};

// openmpt123's duration line: "Duration...: MM:SS.mmm" (or H:MM:SS.mmm).
double DurationOf(const std::string& info) {
  const size_t at = info.find("Duration...: ");
  if (at == std::string::npos) return -1;
  double seconds = 0;
  std::istringstream fields(info.substr(at + 13, info.find('\n', at) - at - 13));
  std::string part;
  while (std::getline(fields, part, ':')) seconds = seconds * 60 + std::stod(part);
  return seconds;
}

// Runs openmpt123 with `args`; its stdout, or a failure naming what went wrong.
std::string OtherPlayer(const tools_test::ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> command = {"openmpt123"};
  command.insert(command.end(), args.begin(), args.end());
  const pid_t pid = test::Spawn(command, {}, dir.file("openmpt.out"), dir.file("openmpt.err"));
  if (pid < 0) {
    ADD_FAILURE() << "openmpt123 is missing: the comparison needs Debian's openmpt123 (./test installs it)";
    return "";
  }
  const int status = test::Wait(pid, std::chrono::seconds(60));
  EXPECT_EQ(status, 0) << "openmpt123 failed: " << tools_test::ReadBytes(dir.file("openmpt.err")).data();
  const std::vector<uint8_t> out = tools_test::ReadBytes(dir.file("openmpt.out"));
  return std::string(out.begin(), out.end());
}

// The module file `name` made of `bytes`, imported and rendered by the tool and by
// openmpt123 at 22222 Hz mono, and set side by side.
Heard Compare(const std::string& name, const std::vector<uint8_t>& bytes, const std::vector<Probe>& probes) {
  Heard h;
  tools_test::ScratchDir dir;
  const std::string song = dir.file(name);
  tools_test::WriteBytes(song, bytes);
  std::ostringstream out, err;
  EXPECT_EQ(RunMkmusic({"--import", song, "--out", dir.file("m"), "--render", dir.file("ours.wav")}, out, err), 0) << err.str();
  Module module;
  size_t consumed = 0;
  std::string error;
  EXPECT_TRUE(ParseModule(tools_test::ReadBytes(dir.file(std::string("m/") + kModuleFile)), module, consumed, error)) << error;
  // The last event (the voices' stop) plays in the last block of the song's last row.
  h.ours = (1.0 + PieceBlocks(module) - kStartSpeed) * kBlockSeconds;
  // The song openmpt123 finds first (it plays positions that a jump skips as songs of
  // their own after it).
  h.theirs = DurationOf(OtherPlayer(dir, {"--info", "--subsong", "0", song}));
  OtherPlayer(dir, {"--render", "--subsong", "0", "--samplerate", std::to_string(kOutputRate), "--channels", "1", "--no-float", "--output-type",
                    "wav", "--force", "-q", song});
  std::vector<double> ours = tools_test::ReadWavSamples(dir.file("ours.wav"));
  const std::vector<double> theirs = tools_test::ReadWavSamples(song + ".wav");
  const size_t lead = size_t{kStartSpeed} * kBlockSamples;  // the song's first row sounds from block 5 on
  if (ours.size() <= lead || theirs.empty()) {
    ADD_FAILURE() << "a render is empty: ours " << ours.size() << " samples, theirs " << theirs.size();
    return h;
  }
  if (const char* keep = getenv("KEEP")) {  // DEBUG
    std::filesystem::copy_file(song, std::string(keep) + "/" + name, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(song + ".wav", std::string(keep) + "/" + name + ".wav", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(dir.file("ours.wav"), std::string(keep) + "/" + name + ".ours.wav", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(dir.file(std::string("m/") + kModuleFile), std::string(keep) + "/" + name + ".dm", std::filesystem::copy_options::overwrite_existing);
  }
  ours.erase(ours.begin(), ours.begin() + lead);
  const size_t length = std::min({ours.size(), theirs.size(), static_cast<size_t>(h.theirs * kOutputRate)});
  h.correlation = tools_test::Correlation(tools_test::Envelope({ours.begin(), ours.begin() + length}, kEnvelopeWindow),
                                          tools_test::Envelope({theirs.begin(), theirs.begin() + length}, kEnvelopeWindow));
  for (const Probe& p : probes) {
    const size_t from = static_cast<size_t>(p.from * kOutputRate), span = static_cast<size_t>((p.to - p.from) * kOutputRate);
    const double a = tools_test::ToneHz(ours, from, span, kOutputRate, p.loHz, p.hiHz);
    const double b = tools_test::ToneHz(theirs, from, span, kOutputRate, p.loHz, p.hiHz);
    h.cents.push_back(1200 * std::log2(a / b));
  }
  return h;
}

struct Bar {
  const char* name;  // the file's name, with the format's extension
  std::function<std::vector<uint8_t>()> bytes;
  std::vector<Probe> probes;
};

// Every bar as the other player hears it: length within one block, loudness over time
// correlated at 0.95 or more, pitch within 3 cents. Each bar's figures are printed.
void ExpectHeardAlike(const std::vector<Bar>& bars) {
  for (const Bar& bar : bars) {
    SCOPED_TRACE(bar.name);
    const Heard h = Compare(bar.name, bar.bytes(), bar.probes);
    std::printf("%-22s ours %8.3f s  openmpt123 %8.3f s  correlation %.3f  pitch", bar.name, h.ours, h.theirs, h.correlation);
    for (double c : h.cents) std::printf(" %+.2f", c);
    std::printf(" cents\n");
    EXPECT_NEAR(h.ours, h.theirs, kBlockSeconds);
    EXPECT_GE(h.correlation, 0.95);
    for (size_t i = 0; i < h.cents.size(); ++i) EXPECT_LE(std::fabs(h.cents[i]), 3.0) << "probe " << i;
  }
}

// A MOD of one pattern (or more) whose first samples are `samples`.
ModWriter Mod(std::vector<ModWriter::Sample> samples) {
  ModWriter w;
  for (size_t i = 0; i < samples.size(); ++i) w.samples[i] = samples[i];
  w.at(0, 0, 0) = {};
  return w;
}

ModWriter::Sample Looped(std::vector<int8_t> data, int volume = 64, int finetune = 0) {
  ModWriter::Sample s;
  s.loopLengthWords = static_cast<int>(data.size() / 2);
  s.data = std::move(data);
  s.volume = volume, s.finetune = finetune;
  return s;
}

ModWriter::Sample Struck(size_t frames, double period) {
  ModWriter::Sample s;
  s.data = Decaying(frames, period);
  return s;
}

TEST(ModImport, EveryEffectBarSoundsAsAnotherPlayerPlaysIt) {
  std::vector<Bar> bars = {
      {"notes.mod",
       [] {
         // Finetunes -3, 0 and +5 on notes over two octaves; a row of 3 ticks from row 32.
         ModWriter w = Mod({Looped(Sine(2000, 40)), Looped(Sine(2000, 40), 64, 5), Looped(Sine(2000, 40), 64, -3)});
         const int notes[][3] = {{0, kC2, 1}, {12, kE2, 2}, {24, kG2, 3}, {32, kA2, 1}, {48, kC3, 2}, {56, kE1, 3}};
         for (const auto& n : notes) w.at(0, n[0], 0) = {n[1], n[2], 0, 0}, w.at(0, n[0] + 7, 0) = {0, 0, 0xC, 0};
         w.at(0, 32, 1) = {0, 0, 0xF, 3};
         return w.bytes();
       },
       {{0.05, 0.8, 100, 600}, {1.5, 2.3, 100, 600}, {2.9, 3.7, 100, 600}, {4.0, 4.3, 100, 600}}},
      {"arpeggio.mod",
       [] {
         ModWriter w = Mod({Looped(Sine(2000, 40))});
         w.at(0, 0, 0) = {kC2, 1, 0, 0x47};
         for (int r = 1; r < 16; ++r) w.at(0, r, 0) = {0, 0, 0, r < 8 ? 0x47 : 0x3C};
         w.at(0, 24, 0) = {0, 0, 0xC, 0};
         w.at(0, 32, 0) = {kD2, 1, 0, 0};
         w.at(0, 40, 0) = {0, 0, 0xC, 0};
         return w.bytes();
       },
       {{2.0, 2.8, 100, 600}, {3.9, 4.7, 100, 600}}},
      {"portamento.mod",
       [] {
         ModWriter w = Mod({Looped(Sine(2000, 40))});
         w.at(0, 0, 0) = {kC2, 1, 0, 0};
         w.at(0, 8, 0) = {kG2, 0, 3, 0x0C};
         for (int r = 9; r < 20; ++r) w.at(0, r, 0) = {0, 0, 3, 0};
         w.at(0, 28, 0) = {0, 0, 0xC, 0};
         w.at(0, 32, 0) = {kC3, 1, 0, 0};
         w.at(0, 36, 0) = {kE1, 0, 3, 0x20};
         for (int r = 37; r < 48; ++r) w.at(0, r, 0) = {0, 0, 3, 0};
         w.at(0, 56, 0) = {0, 0, 0xC, 0};
         return w.bytes();
       },
       {{0.1, 0.9, 100, 600}, {2.5, 3.3, 100, 600}, {5.9, 6.7, 50, 400}}},
      {"vibrato.mod",
       [] {
         ModWriter w = Mod({Looped(Sine(2000, 40))});
         w.at(0, 0, 0) = {kC2, 1, 0, 0};
         for (int r = 8; r < 24; ++r) w.at(0, r, 0) = {0, 0, 4, r == 8 ? 0x46 : 0};
         w.at(0, 32, 0) = {0, 0, 0xC, 0};
         w.at(0, 36, 0) = {kF2, 1, 4, 0x8C};
         for (int r = 37; r < 48; ++r) w.at(0, r, 0) = {0, 0, 4, 0};
         w.at(0, 56, 0) = {0, 0, 0xC, 0};
         return w.bytes();
       },
       {{0.1, 0.9, 100, 600}, {3.0, 3.8, 100, 600}}},
      {"tremolo.mod",
       [] {
         ModWriter w = Mod({Looped(Sine(2000, 40), 36)});
         w.at(0, 0, 0) = {kC2, 1, 7, 0x48};
         for (int r = 1; r < 24; ++r) w.at(0, r, 0) = {0, 0, 7, r == 12 ? 0x88 : 0};
         w.at(0, 32, 0) = {0, 0, 0xC, 0};
         w.at(0, 40, 0) = {kG2, 1, 7, 0x2F};
         for (int r = 41; r < 56; ++r) w.at(0, r, 0) = {0, 0, 7, 0};
         return w.bytes();
       },
       {}},
      {"offset.mod",
       [] {
         ModWriter w = Mod({Struck(16384, 40)});
         for (int r = 0; r < 64; r += 4) w.at(0, r, 0) = {kC2, 1, r % 16 ? 9 : 0, (r % 16) * 8};
         return w.bytes();
       },
       {}},
      {"volume-slide.mod",
       [] {
         ModWriter w = Mod({Looped(Sine(2000, 40))});
         w.at(0, 0, 0) = {kC2, 1, 0, 0};
         const int slides[][3] = {{2, 10, 0x02}, {10, 18, 0x20}, {20, 24, 0x0F}, {26, 30, 0x40}, {34, 44, 0x01}, {48, 60, 0x03}};
         for (const auto& s : slides)
           for (int r = s[0]; r < s[1]; ++r) w.at(0, r, 0) = {0, 0, 0xA, s[2]};
         w.at(0, 46, 0) = {kD2, 1, 0xC, 48};
         return w.bytes();
       },
       {}},
      {"fine-volume.mod",
       [] {
         ModWriter w = Mod({Looped(Sine(2000, 40))});
         w.at(0, 0, 0) = {kC2, 1, 0, 0};
         for (int r = 2; r < 14; ++r) w.at(0, r, 0) = {0, 0, 0xE, 0xB5};
         for (int r = 16; r < 24; ++r) w.at(0, r, 0) = {0, 0, 0xE, 0xA6};
         for (int r = 28; r < 60; r += 2) w.at(0, r, 0) = {0, 0, 0xE, r % 4 ? 0xAF : 0xBF};
         return w.bytes();
       },
       {}},
      {"note-cut.mod",
       [] {
         ModWriter w = Mod({Looped(Sine(2000, 40))});
         for (int r = 0; r < 64; r += 4) w.at(0, r, 0) = {r % 8 ? kG2 : kC2, 1, 0xE, 0xC0 | (1 + r / 4 % 5)};
         return w.bytes();
       },
       {}},
      {"note-delay.mod",
       [] {
         ModWriter w = Mod({Struck(4000, 40)});
         for (int r = 0; r < 64; r += 2) w.at(0, r, 0) = {kC2, 1, 0xE, 0xD0 | (r / 2 % 5)};
         return w.bytes();
       },
       {}},
      {"retrigger.mod",
       [] {
         ModWriter w = Mod({Struck(4000, 40)});
         for (int r = 0; r < 64; r += 4) w.at(0, r, 0) = {kC2, 1, 0xE, 0x90 | (2 + r / 4 % 3)};
         return w.bytes();
       },
       {}},
      {"pattern-loop.mod",
       [] {
         ModWriter w = Mod({Struck(4000, 40)});
         w.at(0, 0, 0) = {kC2, 1, 0xE, 0x60};
         w.at(0, 2, 0) = {kG2, 1, 0, 0};
         w.at(0, 3, 0) = {0, 0, 0xE, 0x62};  // rows 0..3 three times
         w.at(0, 4, 0) = {kC3, 1, 0xE, 0x60};
         w.at(0, 6, 0) = {0, 0, 0xE, 0x61};  // rows 4..6 twice
         for (int r = 8; r < 64; r += 8) w.at(0, r, 0) = {kE2, 1, 0, 0};
         return w.bytes();
       },
       {}},
      {"jump-and-break.mod",
       [] {
         // Position 0 jumps to position 2 at row 20, whose row 30 breaks to position 3.
         ModWriter w = Mod({Struck(4000, 40)});
         w.order = {0, 1, 2, 1};
         for (int p = 0; p < 3; ++p)
           for (int r = 0; r < 64; r += 4) w.at(p, r, 0) = {p == 1 ? kC1 : p == 2 ? kG2 : kC2, 1, 0, 0};
         w.at(0, 20, 1) = {0, 0, 0xB, 2};
         w.at(2, 30, 1) = {0, 0, 0xD, 0};
         return w.bytes();
       },
       {}},
      {"speed-tempo.mod",
       [] {
         ModWriter w = Mod({Looped(Sine(2000, 40))});
         w.order = {0, 0};
         for (int r = 0; r < 64; r += 4) w.at(0, r, 0) = {r % 8 ? kG2 : kC2, 1, 0, 0}, w.at(0, r + 2, 0) = {0, 0, 0xC, 0};
         const int changes[][2] = {{0, 0x85}, {8, 3}, {16, 0x4F}, {24, 2}, {32, 0xC3}, {40, 5}, {48, 0x7D}, {56, 4}};
         for (const auto& c : changes) w.at(0, c[0], 1) = {0, 0, 0xF, c[1]};
         return w.bytes();
       },
       {}},
  };
  ExpectHeardAlike(bars);
}

TEST(ModImport, XmS3mAndItBarsSoundAsAnotherPlayerPlaysThem) {
  std::vector<Bar> bars = {
      {"envelope.xm",
       [] {
         // Linear periods, relative notes and finetunes, a volume envelope and fade, the
         // volume column.
         XmWriter w;
         w.instruments.resize(2);
         w.instruments[0].data = Sine(4000, 40), w.instruments[0].loopLength = 4000, w.instruments[0].loopType = 1;
         w.instruments[0].envelope = {{0, 64}, {8, 40}, {40, 24}, {80, 64}};
         w.instruments[0].fadeout = 1024;
         w.instruments[1] = w.instruments[0];
         w.instruments[1].envelope.clear();
         w.instruments[1].relativeNote = -5, w.instruments[1].finetune = 37;
         const int notes[][3] = {{0, 49, 1}, {16, 61, 2}, {32, 44, 1}, {48, 56, 2}};
         for (const auto& n : notes) w.at(0, n[0], 0) = {n[1], n[2], 0, 0, 0}, w.at(0, n[0] + 12, 0) = {97, 0, 0, 0, 0};
         w.at(0, 20, 0).volume = 0x30, w.at(0, 24, 0).volume = 0x50, w.at(0, 52, 0).volume = 0x20;
         return w.bytes();
       },
       {{2.0, 2.3, 100, 600}, {2.5, 2.8, 100, 600}, {5.9, 6.2, 100, 600}}},
      {"effects.s3m",
       [] {
         // A sample at 10000 Hz; volume slides, arpeggio, vibrato, a delayed note.
         S3mWriter w;
         w.samples[0].data = Sine(4000, 40), w.samples[0].loopEnd = 4000, w.samples[0].c2spd = 10000;
         w.at(0, 0, 0) = {0x40, 1, -1, 0, 0};
         for (int r = 4; r < 10; ++r) w.at(0, r, 0) = {255, 0, -1, 'D', 0x03};
         w.at(0, 12, 0) = {0x47, 1, -1, 'J', 0x37};
         for (int r = 13; r < 18; ++r) w.at(0, r, 0) = {255, 0, -1, 'J', 0};
         w.at(0, 20, 0) = {0x44, 1, -1, 0, 0};
         for (int r = 28; r < 36; ++r) w.at(0, r, 0) = {255, 0, -1, 'H', r == 28 ? 0x46 : 0};
         w.at(0, 40, 0) = {255, 0, 0, 0, 0};
         w.at(0, 44, 0) = {0x50, 1, -1, 'S', 0xD3};
         w.at(0, 52, 0) = {255, 0, 20, 0, 0};
         return w.bytes();
       },
       {{0.05, 0.45, 100, 800}, {2.5, 3.3, 100, 800}, {6.3, 7.6, 100, 800}}},
      {"pingpong.it",
       [] {
         // A ramp looped forward and back (a triangle whose period shows how the turns
         // play) and a sine, at 12000 Hz; sample and global volumes, the volume column,
         // a note off, a retrigger and note cuts.
         ItWriter w;
         w.samples.resize(2);
         for (int i = 0; i < 40; ++i) w.samples[0].data.push_back(static_cast<int8_t>(-100 + 5 * i));
         w.samples[0].loopEnd = 40, w.samples[0].pingPong = true;
         w.samples[1].data = Sine(4000, 40), w.samples[1].loopEnd = 4000;
         for (ItWriter::Sample& s : w.samples) s.c5speed = 12000, s.volume = 48, s.globalVolume = 48;
         w.at(0, 0, 0) = {60, 1, -1, 0, 0};
         w.at(0, 12, 0) = {255, 0, -1, 0, 0};
         w.at(0, 16, 0) = {64, 2, 32, 0, 0};
         w.at(0, 24, 0) = {-1, 0, 64, 0, 0};
         w.at(0, 32, 0) = {67, 1, -1, 'Q', 0x03};
         w.at(0, 40, 0) = {62, 2, -1, 'S', 0xC3};
         w.at(0, 44, 0) = {72, 1, -1, 0, 0};
         w.at(0, 56, 0) = {254, 0, -1, 0, 0};
         return w.bytes();
       },
       {{0.1, 1.3, 100, 1500}, {2.0, 2.8, 100, 1500}, {5.4, 6.5, 100, 1500}}},
  };
  ExpectHeardAlike(bars);
}

}  // namespace
