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
#include "tools/mkmusic/resample.h"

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

// Tracker import needs libxmp; a build without it refuses --import (and skips these).
class ModImport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GROTTO_TRACKER_IMPORT) GTEST_SKIP() << "this build has no libxmp";
  }
};

TEST_F(ModImport, EveryEffectBarSoundsAsAnotherPlayerPlaysIt) {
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

TEST_F(ModImport, XmS3mAndItBarsSoundAsAnotherPlayerPlaysThem) {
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

// --- The import itself -------------------------------------------------------------

Module Imported(const std::vector<uint8_t>& bytes, ImportReport& report) {
  Module m;
  std::string error;
  EXPECT_TRUE(ImportModule(bytes, m, report, error)) << error;
  return m;
}

// The first event of `track` that starts a note, or null.
const Event* FirstNote(const Module& m, int track) {
  for (const Event& e : m.tracks[track])
    if (e.note) return &e;
  return nullptr;
}

// The row (one a block, from block 5) nearest to a song time.
int RowAt(double seconds) { return static_cast<int>(std::lround(seconds / kBlockSeconds)); }

TEST_F(ModImport, EveryMODLayoutGivesItsChannelsTheirTracks) {
  struct Case {
    std::string tag;
    int channels;
  } cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"FLT4", 4}, {"4CHN", 4}, {"FEST", 4}, {"6CHN", 6},
               {"8CHN", 8}, {"CD81", 8}, {"FA08", 8}, {"16CH", 16}, {"32CH", 32}, {"", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag.empty() ? "15 samples" : c.tag);
    ModWriter w;
    w.tag = c.tag, w.channels = c.channels;
    w.samples[0] = Looped(Sine(2000, 40));
    for (int ch = 0; ch < c.channels; ++ch) w.at(0, ch, ch) = {kC2, 1, 0, 0};  // channel ch from row ch
    ImportReport report;
    Module m = Imported(w.bytes(), report);
    // Rows of the tracker (7.2 blocks at 6 ticks of 125 BPM; a Soundtracker file's tempo
    // byte makes them its own) at the nearest block.
    const double row = c.tag.empty() ? report.seconds / 64 : 0.12;
    for (int ch = 0; ch < c.channels; ++ch) {
      const Event* e = FirstNote(m, ch);
      ASSERT_NE(e, nullptr) << ch;
      EXPECT_EQ(e->row, RowAt(ch * row)) << ch;
      EXPECT_EQ(e->note, 24) << "C-2 plays at the rate of note 24";
    }
    // The rows fall on every block: speed 1 from row 0, on the first free track.
    const int speedTrack = c.channels < kTracks ? c.channels : 0;
    ASSERT_FALSE(m.tracks[speedTrack].empty());
    EXPECT_EQ(m.tracks[speedTrack][0].row, 0);
    EXPECT_EQ(m.tracks[speedTrack][0].effect, kSetSpeed);
    EXPECT_EQ(m.tracks[speedTrack][0].param1, 1);
    EXPECT_NE(report.summary.find(std::to_string(c.channels) + " channels"), std::string::npos) << report.summary;
    if (!c.tag.empty()) {
      EXPECT_NEAR(report.seconds, 7.68, kBlockSeconds);
    }
  }
}

TEST_F(ModImport, SamplesAreResampledWithTheirLoopsLaidOutForTheMixer) {
  // A loop of 30 frames of a 10-frame period, ping-pong loops turning as each tracker
  // turns, one-shots, loops from the first frame.
  struct Case {
    const char* what;
    TrackerSample sample;
    double ratio;
    uint32_t loop;  // frames of the original in the loop the mixer plays
  } cases[] = {
      {"forward", {"", std::vector<float>(100, 0.5f), 40, 70, false, 0}, 1.0, 30},
      {"forward, resampled", {"", std::vector<float>(100, 0.5f), 40, 70, false, 0}, 1.01, 30},
      {"from the first frame", {"", std::vector<float>(100, 0.5f), 0, 30, false, 0}, 0.97, 30},
      {"ping-pong, no turn twice", {"", std::vector<float>(100, 0.5f), 40, 70, true, 0}, 1.0, 58},
      {"ping-pong, IT", {"", std::vector<float>(100, 0.5f), 40, 70, true, 1}, 1.0, 59},
      {"ping-pong, XM", {"", std::vector<float>(100, 0.5f), 40, 70, true, 2}, 1.0, 60},
      {"one-shot", {"", std::vector<float>(100, 0.5f), 0, 0, false, 0}, 1.02, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < c.sample.data.size(); ++i) c.sample.data[i] = static_cast<float>(0.7 * std::sin(2 * M_PI * i / 10.0));
    const SampleBytes made = ResampleSample(c.sample, c.ratio, 4096);
    ASSERT_EQ(made.bytes.size(), made.sampleEnd + 16u) << "16 guard bytes follow the end";
    if (c.loop == 0) {
      EXPECT_EQ(made.loopStart, 0u);
      EXPECT_EQ(made.sampleEnd, static_cast<uint32_t>(std::ceil(100 * c.ratio)));
      EXPECT_TRUE(std::all_of(made.bytes.end() - 16, made.bytes.end(), [](uint8_t b) { return b == 128; }));
      continue;
    }
    EXPECT_GE(made.loopStart, 1u) << "loopStart 0 would mean no loop";
    const uint32_t length = made.sampleEnd - made.loopStart;
    EXPECT_GE(length, 4096u);
    // The loop is a whole number of the original loop, and the ratio the one that makes
    // it so.
    const double repeats = length / (c.loop * made.ratio);
    EXPECT_NEAR(repeats, std::round(repeats), 1e-9);
    EXPECT_NEAR(made.ratio, c.ratio, c.ratio / length);
    for (uint32_t g = 0; g < 16; ++g) EXPECT_EQ(made.bytes[made.sampleEnd + g], made.bytes[made.loopStart + g % length]);
    // Played round the loop, the bytes go on as the loop's own (no seam).
    const int before = made.bytes[made.sampleEnd - 1] - 128, first = made.bytes[made.loopStart] - 128;
    EXPECT_LE(std::abs(first - before), 60) << "a jump at the loop's seam";
  }
}

TEST_F(ModImport, ALoopThatStartsPastTheSampleEndPlaysTheSampleOnce) {
  // 1000 bytes with a loop from byte 2400: ProTracker would loop on what follows the
  // sample; the players that know the file play it once.
  ModWriter w = Mod({Looped(Sine(1000, 40))});
  w.samples[0].loopStartWords = 1200, w.samples[0].loopLengthWords = 100;
  w.at(0, 0, 0) = {kC2, 1, 0, 0};
  tools_test::ScratchDir dir;
  tools_test::WriteBytes(dir.file("song.mod"), w.bytes());
  std::ostringstream out, err;
  ASSERT_EQ(RunMkmusic({"--import", dir.file("song.mod"), "--out", dir.str(), "--render", dir.file("song.wav")}, out, err), 0)
      << err.str();
  EXPECT_NE(err.str().find("sample 1: its loop starts at byte 2400, past its 1000 bytes; it plays once"), std::string::npos)
      << err.str();
  Module m;
  size_t consumed = 0;
  std::string error;
  ASSERT_TRUE(ParseModule(tools_test::ReadBytes(dir.file(kModuleFile)), m, consumed, error)) << error;
  EXPECT_EQ(m.instruments[0].loopStart, 0u);
  // After the sample's 0.12 s the render is silence, not a constant offset.
  const std::vector<uint8_t> wav = tools_test::ReadBytes(dir.file("song.wav"));
  const size_t after = 44 + (kStartSpeed + 12) * kBlockSamples;
  ASSERT_GT(wav.size(), after + kBlockSamples * 100);
  EXPECT_TRUE(std::all_of(wav.begin() + after, wav.end(), [](uint8_t b) { return b == 128; }));
}

TEST_F(ModImport, ASpeedChangeOnEveryRowOfAFullSongImports) {
  // 128 patterns whose channel 0 changes the speed on every row (2, 3, 2, ...): 8192
  // rows, 20480 ticks.
  ModWriter w = Mod({Looped(Sine(2000, 40))});
  w.order.clear();
  for (int p = 0; p < 128; ++p) {
    w.order.push_back(p);
    for (int r = 0; r < 64; ++r) w.at(p, r, 0) = {r % 16 ? 0 : kC2, r % 16 ? 0 : 1, 0xF, 2 + r % 2};
  }
  tools_test::ScratchDir dir;
  tools_test::WriteBytes(dir.file("song.mod"), w.bytes());
  std::ostringstream out, err;
  ASSERT_EQ(RunMkmusic({"--import", dir.file("song.mod"), "--out", dir.str()}, out, err), 0) << err.str();
  Module m;
  size_t consumed = 0;
  std::string error;
  ASSERT_TRUE(ParseModule(tools_test::ReadBytes(dir.file(kModuleFile)), m, consumed, error)) << error;
  EXPECT_NEAR((1.0 + PieceBlocks(m) - kStartSpeed) * kBlockSeconds, 8192 * 2.5 * 0.02, kBlockSeconds);
}

TEST_F(ModImport, APositionJumpWithABreakOnOneRowSkipsForward) {
  // Row 1 jumps to position 0, row 63: the rows 0, 1 and 63, then the next pattern.
  ModWriter w = Mod({Looped(Sine(2000, 40))});
  w.order = {0, 1};
  w.at(0, 0, 0) = {kC2, 1, 0, 0};
  w.at(0, 1, 1) = {0, 0, 0xB, 0};
  w.at(0, 1, 2) = {0, 0, 0xD, 0x63};
  w.at(0, 63, 0) = {kG2, 1, 0, 0};
  w.at(1, 32, 0) = {kC3, 1, 0, 0};
  ImportReport report;
  Module m = Imported(w.bytes(), report);
  std::vector<std::pair<int, int>> notes;  // (row, note)
  for (const Event& e : m.tracks[0])
    if (e.note) notes.emplace_back(e.row, e.note);
  EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{{0, 24}, {RowAt(0.24), 31}, {RowAt(0.36 + 32 * 0.12), 36}}));
  EXPECT_NEAR(report.seconds, 67 * 0.12, kBlockSeconds);
}

TEST_F(ModImport, NotAModuleOrOneWithoutNotesIsRefusedAndNothingIsWritten) {
  std::vector<uint8_t> noise(3000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7 + 3);
  ModWriter silent = Mod({Looped(Sine(2000, 40))});
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"empty", {}, "not a module: libxmp knows no format of these 0 bytes"},
      {"zeros", std::vector<uint8_t>(100, 0), "not a module"},
      {"noise", noise, "not a module: libxmp knows no format of these 3000 bytes"},
      {"no notes", silent.bytes(), "its song plays no note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools_test::ScratchDir dir;
    tools_test::WriteBytes(dir.file("song.mod"), c.file);
    std::ostringstream out, err;
    EXPECT_EQ(RunMkmusic({"--import", dir.file("song.mod"), "--out", dir.file("out")}, out, err), 1);
    EXPECT_EQ(err.str().rfind("grotto-mkmusic: " + dir.file("song.mod") + ": " + c.message, 0), 0u) << err.str();
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/gtheme01.dm")));
  }
}

TEST_F(ModImport, AFileAFewBytesShortImportsWithAWarning) {
  ModWriter w = Mod({Looped(Sine(2000, 40)), Struck(4000, 40)});
  w.at(0, 0, 0) = {kC2, 1, 0, 0};
  w.at(0, 8, 1) = {kC2, 2, 0, 0};
  std::vector<uint8_t> bytes = w.bytes();
  bytes.resize(bytes.size() - 300);
  tools_test::ScratchDir dir;
  tools_test::WriteBytes(dir.file("song.mod"), bytes);
  std::ostringstream out, err;
  ASSERT_EQ(RunMkmusic({"--import", dir.file("song.mod"), "--out", dir.str()}, out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "grotto-mkmusic: " + dir.file("song.mod") +
                           ": warning: the file ends 300 bytes before its last sample does; the missing sample bytes are silence\n");
}

TEST_F(ModImport, TheRenderEndsWithTheSongAndItsFadeAndSecondsRenderLonger) {
  // A looped note sounding to the song's end: the render stops there, with the song.
  ModWriter w = Mod({Looped(Sine(2000, 40))});
  w.at(0, 0, 0) = {kC2, 1, 0, 0};
  tools_test::ScratchDir dir;
  tools_test::WriteBytes(dir.file("song.mod"), w.bytes());
  struct Case {
    std::vector<std::string> args;
    size_t blocks;  // the render's length
  } cases[] = {
      {{"--import", dir.file("song.mod"), "--render", dir.file("a.wav")}, kStartSpeed + static_cast<size_t>(RowAt(7.68))},
      {{"--import", dir.file("song.mod"), "--render", dir.file("a.wav"), "--seconds", "10"},
       static_cast<size_t>(std::ceil(10 / kBlockSeconds))},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    ASSERT_EQ(RunMkmusic(c.args, out, err), 0) << err.str();
    const std::vector<uint8_t> wav = tools_test::ReadBytes(dir.file("a.wav"));
    EXPECT_EQ(wav.size() - 44, c.blocks * kBlockSamples) << c.args.size();
  }
  // A module whose voice loops on after its last event: at most 2 s more while it sounds.
  Module m;
  Instrument& in = m.instruments[0];
  in.sample.assign(1016, 200);
  in.loopStart = 1, in.sampleEnd = 1000;
  m.tracks[0] = {Event{0, 24, 63, 0, 0, 0, 0}};
  tools_test::WriteBytes(dir.file("loop.dm"), ModuleBytes(m));
  std::ostringstream out, err;
  ASSERT_EQ(RunMkmusic({"--module", dir.file("loop.dm"), "--render", dir.file("b.wav")}, out, err), 0) << err.str();
  EXPECT_EQ(tools_test::ReadBytes(dir.file("b.wav")).size() - 44,
            (1 + PieceBlocks(m) + static_cast<size_t>(std::ceil(2 / kBlockSeconds))) * kBlockSamples);
}

TEST_F(ModImport, ALoudSongIsScaledDownSoThatTheMixerDoesNotWrap) {
  // Eight channels of full-scale squares at full volume sum to twice the mixer's range.
  ModWriter w;
  w.tag = "8CHN", w.channels = 8;
  std::vector<int8_t> square(2000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 127 : -128;
  w.samples[0] = Looped(square);
  for (int ch = 0; ch < 8; ++ch) w.at(0, 0, ch) = {kC2, 1, 0, 0};
  ImportReport report;
  Module m = Imported(w.bytes(), report);
  RenderStats stats;
  RenderModule(m, 200, &stats);
  EXPECT_EQ(stats.wrapped, 0u);
  EXPECT_GE(stats.peak, 100) << "scaled no further than the range asks";
  EXPECT_TRUE(std::any_of(report.warnings.begin(), report.warnings.end(), [](const std::string& w) {
    return w.rfind("the levels are scaled by 0.5", 0) == 0 && w.find("so that the loudest moment does not wrap the mixer") != std::string::npos;
  }));
}

TEST_F(ModImport, WhatTheModuleCannotCarryIsWarnedOncePerKindWithItsCount) {
  // 34 channels; two notes whose slides stop between the table's notes.
  ItWriter w;
  w.patterns.channels = 34;
  w.samples[0].data = Sine(4000, 40), w.samples[0].loopEnd = 4000;
  for (int ch = 0; ch < 34; ++ch) w.at(0, 0, ch) = {60, 1, -1, 0, 0};
  w.at(0, 4, 0) = {-1, 0, -1, 'F', 0x02};  // up 1/8 semitone a tick for 5 ticks: 62 cents
  w.at(0, 8, 1) = {-1, 0, -1, 'E', 0x02};
  ImportReport report;
  Imported(w.bytes(), report);
  const std::vector<std::string> warnings = {
      "2 channels past the 32 tracks dropped",
      "2 notes hold pitches between the note table's notes (slides that stop there); they play the nearest note"};
  for (const std::string& warning : warnings)
    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(), warning), report.warnings.end()) << warning;
}

TEST_F(ModImport, ASongLongerThanTheRowsPutsItsRowsOnEveryOtherBlock) {
  // 72 patterns at speed 15: 19.4 minutes, 69,873 blocks.
  ModWriter w = Mod({Looped(Sine(2000, 40))});
  w.order.clear();
  for (int p = 0; p < 72; ++p) {
    w.order.push_back(p);
    w.at(p, 0, 0) = {kC2, 1, 0xF, 15};
  }
  ImportReport report;
  Module m = Imported(w.bytes(), report);
  std::string error;
  EXPECT_TRUE(FitsFile(m, error)) << error;
  EXPECT_EQ(m.tracks[4][0], (Event{0, 0, 0, 0, kSetSpeed, 2, 0}));
  EXPECT_NEAR((1.0 + PieceBlocks(m) - kStartSpeed) * kBlockSeconds, 72 * 64 * 15 * 0.02, 2 * kBlockSeconds);
  EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(),
                      "the song is longer than 65535 blocks: its rows fall on every 2 blocks, within 1 blocks of their time"),
            report.warnings.end());
}

}  // namespace
