// musicfiles_test.cpp -- the music tool's files: score files with WAV instruments, the
// manual's example, --info's report, and the render's progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sound/module_builder.h"
#include "tests/tools/tools_support.h"
#include "tools/mkmusic/cli.h"
#include "tools/mkmusic/compile.h"
#include "tools/mkmusic/info.h"
#include "tools/mkmusic/module.h"
#include "tools/mkmusic/player.h"

namespace {

using namespace mkmusic;

// A RIFF WAVE file of PCM frames (`bits` 8 or 16 and up, 1 or 2 channels); `frame(i, c)`
// gives the sample in -1..1. With `loop`, a sampler chunk with one forward loop over
// frames [loop.first, loop.second] (the chunk's end is the loop's last frame).
std::vector<uint8_t> Wav(int bits, int channels, int rate, int frames, double (*frame)(int, int),
                         std::pair<int, int> loop = {-1, -1}) {
  // Samples are encoded before any header is written, because the RIFF and data chunks state their
  // byte sizes ahead of their contents. Channels are interleaved: a stereo file gets frame 0 left,
  // frame 0 right, frame 1 left and so on.
  std::vector<uint8_t> data;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double v = frame(i, c);
      // 8-bit WAV samples are unsigned around 128, so 1.0 becomes 255, 0 becomes 128 and -1.0
      // becomes 1.
      if (bits == 8) {
        data.push_back(static_cast<uint8_t>(std::lround(128 + 127 * v)));
      } else {
        // Wider samples are signed, with full scale at 32767 for 16 bits. They are stored low byte
        // first, bits / 8 bytes each, so 24 bits gives three bytes.
        long s = std::lround(v * ((1L << (bits - 1)) - 1));
        for (int b = 0; b < bits / 8; ++b) data.push_back(static_cast<uint8_t>(s >> (8 * b)));
      }
    }
  }
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) { out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  const bool sampler = loop.first >= 0;
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk with its
  // header, 8 for the data header, then the samples, plus 68 with a sampler chunk. 100 frames of
  // 8-bit mono without a loop give 136.
  tag("RIFF"), u32(static_cast<uint32_t>(4 + 24 + 8 + data.size() + (sampler ? 8 + 60 : 0))), tag("WAVE");
  tag("fmt "), u32(16), u16(1), u16(static_cast<uint16_t>(channels)), u32(rate), u32(rate * channels * bits / 8);
  u16(static_cast<uint16_t>(channels * bits / 8)), u16(static_cast<uint16_t>(bits));
  tag("data"), u32(static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (sampler) {
    tag("smpl"), u32(60);
    // Seven words come before the loop count. Word 2 is the sample period in nanoseconds (22675 at
    // 44100 Hz) and word 3 the MIDI unity note, 60. With the two words after them and the six of
    // the loop, that makes 28 + 8 + 24 = 60 bytes, the size written above.
    for (int i = 0; i < 7; ++i) u32(i == 2 ? 1000000000u / rate : i == 3 ? 60 : 0);
    u32(1), u32(0);                                          // one loop, no sampler data
    u32(0), u32(0), u32(loop.first), u32(loop.second), u32(0), u32(0);  // forward
  }
  return out;
}

constexpr double kPi = 3.14159265358979323846;
// One cycle is exactly 25 frames, but only in a file declared at 11025 Hz. Files with other rates
// use this merely as content, and the channel is ignored.
double Sine441At11025(int i, int) { return 0.8 * std::sin(2 * kPi * 441.0 * i / 11025.0); }
// The silent right channel shows how stereo is brought to mono: averaging turns the 0.9 peak into
// 0.45. In a mono file only channel 0 is asked for, so the peak stays 0.9. A cycle is 441 frames,
// so the loop 4410..8819 holds ten whole cycles.
double LeftOnly(int i, int c) { return c == 0 ? 0.9 * std::sin(2 * kPi * 100.0 * i / 44100.0) : 0.0; }

const char kHead[] = "speed 6\nbar 4\n";

TEST(WaveInstruments, ReadResampledToTheHomeNoteWithTheirLoops) {
  if (!GROTTO_WAV_INSTRUMENTS) GTEST_SKIP() << "this build has no libsndfile and libsamplerate";
  tools_test::ScratchDir dir;
  tools_test::WriteBytes(dir.file("sine8.wav"), Wav(8, 1, 11025, 11025, Sine441At11025));
  tools_test::WriteBytes(dir.file("left16.wav"), Wav(16, 2, 44100, 44100, LeftOnly, {4410, 8819}));
  tools_test::WriteBytes(dir.file("zero.wav"), Wav(16, 1, 44100, 4410, LeftOnly, {0, 4409}));
  // Samples are resampled so that the home note plays them at their recorded pitch, so n frames at
  // rate r become n * home / r bytes.
  const double home = NoteByteRate(41);
  // A file's loop end is inclusive, so 4410..8819 ends the sample after 8820 frames, while the
  // score's "loop 0 2205" ends after 2205. A loopStart of 0 means one-shot, so a loop from frame 0
  // is expected at byte 1, with the sample one byte longer.
  struct Case {
    const char* wave;
    double length;                  // sampleEnd, bytes
    long loopStart;                 // bytes; 0: one-shot
    double peak;                    // largest |byte - 128|
  } cases[] = {
      {"wave w 20 sine8.wav pitch A4", home, 0, 0.8 * 127},
      {"wave w 20 left16.wav", 8820 * home / 44100, std::lround(4410 * home / 44100), 0.45 * 127},  // the file's loop
      {"wave w 20 left16.wav loop 0 2205", 2205 * home / 44100 + 1, 1, 0.45 * 127},           // the score's, from 0
      {"wave w 20 zero.wav", 4410 * home / 44100 + 1, 1, 0.9 * 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    const std::string score = std::string(kHead) + c.wave + "\ntrack 0 t w 40\nphrase p x/4\nsection s 1\n  t p\nform s\n";
    Module m;
    std::string error;
    ASSERT_TRUE(CompileScore(score, "song.txt", dir.str(), m, error)) << error;
    const Instrument& in = m.instruments[20];
    // Two bytes of slack cover rounding in the resampled length; the loop start below must match
    // exactly.
    EXPECT_NEAR(in.sampleEnd, c.length, 2.0);
    EXPECT_EQ(long{in.loopStart}, c.loopStart);
    ASSERT_GE(in.sample.size(), in.sampleEnd + 16u) << "guard bytes after the end";
    if (in.loopStart) {
      // The 16 guard bytes must repeat the loop's beginning, so that a read running past sampleEnd
      // gets the same bytes it would get after wrapping.
      for (uint32_t g = 0; g < 16; ++g) EXPECT_EQ(in.sample[in.sampleEnd + g], in.sample[in.loopStart + g]);
    }
    int peak = 0;
    for (uint8_t b : in.sample) peak = std::max(peak, std::abs(b - 128));
    EXPECT_NEAR(peak, c.peak, 3);
    EXPECT_EQ(m.tracks[0].back().note, 41) << "x is the home note";
  }
  // A4 on the 441 Hz recording is its home note, played at its own pitch: 50.4 samples
  // a cycle in what the card plays.
  const std::string score = std::string(kHead) + "wave w 20 sine8.wav pitch A4\ntrack 0 t w 60\nphrase p A4/4\nsection s 1\n  t p\nform s\n";
  Module m;
  std::string error;
  ASSERT_TRUE(CompileScore(score, "song.txt", dir.str(), m, error)) << error;
  EXPECT_EQ(m.tracks[0].back().note, 41);
  EXPECT_EQ(m.instruments[20].homeNote, 41);
  // 69 is the MIDI key of A4, taken from "pitch A4".
  EXPECT_EQ(m.instruments[20].baseKey, 69);
  std::vector<uint8_t> out = RenderModule(m, 40);
  // 22222 / 441 is about 50.4. A semitone off would move the period by about 3 samples, far beyond
  // the 0.2 allowed.
  EXPECT_NEAR(tools_test::PeriodOf(out, 370 * 14, 2000, 40, 60), 22222.0 / 441, 0.2);
}

TEST(WaveInstruments, FilesThatCannotBeUsedAreNamedAtTheirStatement) {
  if (!GROTTO_WAV_INSTRUMENTS) GTEST_SKIP() << "this build has no libsndfile and libsamplerate";
  tools_test::ScratchDir dir;
  tools_test::WriteBytes(dir.file("deep.wav"), Wav(24, 1, 8000, 100, Sine441At11025));
  tools_test::WriteBytes(dir.file("text.wav"), std::vector<uint8_t>(200, 'x'));
  tools_test::WriteBytes(dir.file("short.wav"), Wav(8, 1, 8000, 100, Sine441At11025, {10, 500}));
  tools_test::WriteBytes(dir.file("fast.wav"), Wav(8, 1, 100'000'000, 100, Sine441At11025));
  tools_test::WriteBytes(dir.file("slow.wav"), Wav(8, 1, 20, 100, Sine441At11025));
  // A directory with a fitting name exists but cannot be read as a file, so it has to be told
  // apart from a missing one.
  std::filesystem::create_directories(dir.file("folder.wav"));
  // The rates the resampler can bring to the home note's (within 256 times either way).
  const double home = NoteByteRate(41);  // a WAV instrument's home note without "base"
  // The lower bound is rounded up and the upper one down, so both printed rates are themselves
  // within the limits.
  const std::string rates = std::to_string(std::lround(std::ceil(home / 256))) + " to " +
                            std::to_string(std::lround(std::floor(home * 256))) + " Hz";
  // Each message is matched as a substring. The sampler loop 10..500 is reported as 10..501,
  // because its inclusive end is turned into an exclusive one.
  struct Case {
    const char* file;
    std::string message;
  } cases[] = {
      {"deep.wav", "not 8- or 16-bit PCM"},
      {"text.wav", "text.wav: "},
      {"missing.wav", "no such file"},
      {"folder.wav", "not a regular file"},
      {"short.wav", "the loop 10..501 lies outside its 100 frames"},
      {"fast.wav", "recorded at 100000000 Hz; its home note plays " + std::to_string(std::lround(home)) +
                       " bytes a second, which can be made from " + rates},
      {"slow.wav", "recorded at 20 Hz; its home note plays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string score =
        std::string(kHead) + "wave w 20 " + c.file + "\ntrack 0 t w 40\nphrase p x/4\nsection s 1\n  t p\nform s\n";
    Module m;
    std::string error;
    EXPECT_FALSE(CompileScore(score, "song.txt", dir.str(), m, error));
    // rfind with position 0 can match only at the start, so this checks that the error begins with
    // the score's name, line, column, instrument and file path.
    EXPECT_EQ(error.rfind("song.txt:3:1: wave 'w': " + dir.file(c.file), 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The manual's example, as a reader would copy it out of docs/score.md.
TEST(ScoreManual, TheExampleCompilesAndPlaysForAboutHalfAMinute) {
  std::ifstream in(std::string(GROTTO_SOURCE_DIR) + "/docs/score.md");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string doc = ss.str();
  const size_t begin = doc.find("```score\n");
  ASSERT_NE(begin, std::string::npos) << "a ```score block in docs/score.md";
  // The opening fence with its newline is 9 characters long. Searching from behind it keeps the
  // opening fence from being taken for the closing one.
  const size_t end = doc.find("```", begin + 9);
  ASSERT_NE(end, std::string::npos);
  tools_test::ScratchDir dir;
  {
    // The inner scope closes the stream, so the text is on disk before the tool opens it.
    std::ofstream f(dir.file("example.txt"));
    f << doc.substr(begin + 9, end - begin - 9);
  }
  std::ostringstream out, err;
  // One run gives both files checked below: the rendered WAV, and the module that --out puts in
  // the scratch directory.
  ASSERT_EQ(RunMkmusic({"--score", dir.file("example.txt"), "--render", dir.file("example.wav"), "--out", dir.str()}, out, err),
            0)
      << err.str();
  Module m;
  Score score;
  std::string error;
  // The score is compiled a second time in process, since the playing time is worked out from the
  // Module itself.
  ASSERT_TRUE(CompileScoreFile(dir.file("example.txt"), m, error, &score)) << error;
  const double seconds = (1.0 + PieceBlocks(m)) * kBlockSamples / kOutputRate;
  EXPECT_GT(seconds, 25);
  EXPECT_LT(seconds, 45);
  std::vector<uint8_t> wav = tools_test::ReadBytes(dir.file("example.wav"));
  // 44 header bytes plus 25 seconds at one byte per sample, 555594 in all. This also guarantees
  // that the loudness loop, which skips the first second, has samples to look at.
  ASSERT_GT(wav.size(), 44u + 25 * 22222);
  int loud = 0;
  for (size_t i = 44 + 22222; i < wav.size(); ++i) loud = std::max(loud, std::abs(wav[i] - 128));
  EXPECT_GT(loud, 10) << "the example is heard";
  std::ostringstream report;
  EXPECT_TRUE(DescribeModule("example", tools_test::ReadBytes(dir.file(kModuleFile)), report)) << report.str();
}

TEST(ModuleInfo, TellsWhatTheModuleHoldsAndWhatGrottoWouldReadOutsideIt) {
  test::ModuleBuilder clean;
  // The loop ends at 290 of 300 bytes, which leaves bytes behind the end and keeps this instrument
  // free of the end-byte report that instrument 3 of the bad module gets.
  clean.instrument(1, std::vector<uint8_t>(300, 140), 100, 290);
  clean.event(0, 0, 0, 0, 0, kSetSpeed, 10, 0).event(3, 2, 48, 40, 1).event(3, 6, 0, 0, 0, kVolumeSlide, 0, 8);
  clean.event(4, 3, 48, 40, 1).event(4, 3, 50, 40, 1);  // a row twice: the track stops, but reads nothing outside
  std::ostringstream out;
  EXPECT_TRUE(DescribeModule("clean.dm", clean.bytes(), out)) << out.str();
  const std::string text = out.str();
  for (const char* line : {"3 tracks with events, 1 instruments with samples",
                           "track 4, row 3: comes after row 3: the sequencer stops the track here for good",
                           // row 0 on block 5, row 1 at speed 10 on 15, ... row 6 on 65
                           "the last event plays 0:01.1 in (block 65)", "track 3: 14 bytes, 2 events, rows 2..6, instruments 1\n",
                           "instrument 1: \"\" 300 bytes, loops 100..290 (190 bytes), base pitch not recorded",
                           "grotto reads nothing outside the module's data"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;

  test::ModuleBuilder bad;
  bad.instrument(1, std::vector<uint8_t>(100, 140), 0, 150);  // ends past its bytes
  bad.instrument(2, std::vector<uint8_t>(100, 140), 80, 60);  // loops from past its end
  bad.instrument(3, std::vector<uint8_t>(100, 140), 0, 100);  // a low note reads its end byte
  // Each event breaks one limit on a row of its own, so each report line can be traced to one
  // cause: note 90 of 80, volume 70 of 64, the undefined instrument 5, effect 20 of 16.
  bad.event(0, 0, 90, 40, 1).event(0, 1, 20, 70, 1).event(0, 2, 20, 40, 5).event(0, 3, 0, 0, 0, 20, 1, 1);
  // The note 30 set on row 0 serves two checks: the slide of 100 from it reaches 130, and it is
  // the low note for which instrument 3 reads its end byte.
  bad.event(1, 0, 30, 40, 3).event(1, 1, 0, 0, 0, kPitchSlide, 100, 4);
  // Written straight into the track's bytes, since a whole event takes 7 (two events make 14 in
  // the report above) and this one has 5.
  bad.tracks[2] = {0, 0, 40, 30, 1};  // an event cut short
  std::ostringstream report;
  EXPECT_FALSE(DescribeModule("bad.dm", bad.bytes(), report));
  const std::string found = report.str();
  // No event names instrument 2, yet it must be reported: instruments are checked whether or not
  // they are played.
  for (const char* line : {"track 0, row 0: note 90 is past the 80-entry note table",
                           "track 0, row 1: volume 70 is past the 64 volume rows",
                           "track 0, row 2: instrument 5 has no sample bytes",
                           "track 0, row 3: effect 20 is past the 16 effect routines",
                           "track 1, row 1: a pitch slide to note 130, outside the note table",
                           "track 2: its last 5 bytes are an event cut short",
                           "instrument 1: ends at byte 150, past its 100 bytes",
                           "instrument 2: its loop resumes at byte 80, at or past its end 60",
                           "instrument 3: ends at its last byte, and note 30"})
    EXPECT_NE(found.find(line), std::string::npos) << line << " in:\n" << found;

  std::vector<uint8_t> cut = clean.bytes();
  // Only instrument 1 has sample bytes here, so the file's tail is instrument headers and losing
  // 50 bytes cuts into the last one, 127.
  cut.resize(cut.size() - 50);
  std::ostringstream shortReport;
  EXPECT_FALSE(DescribeModule("cut.dm", cut, shortReport));
  EXPECT_NE(shortReport.str().find("cut.dm: file ends in the header of instrument 127"), std::string::npos) << shortReport.str();

  tools_test::ScratchDir dir;
  tools_test::WriteBytes(dir.file("bad.dm"), bad.bytes());
  std::ostringstream o, e;
  // Exit status 1 means the module was read and found bad; 2 means the options do not go together,
  // here --info with --out.
  EXPECT_EQ(RunMkmusic({"--info", dir.file("bad.dm")}, o, e), 1);
  EXPECT_EQ(RunMkmusic({"--info", dir.file("bad.dm"), "--out", dir.str()}, o, e), 2);
}

TEST(MusicRender, ShowsItsProgressOnATerminalForLongRenders) {
  tools_test::ScratchDir dir;
  test::ModuleBuilder m;
  m.instrument(1, std::vector<uint8_t>(300, 140), 100, 290);
  m.event(0, 0, 48, 40, 1);
  tools_test::WriteBytes(dir.file("m.dm"), m.bytes());
  // Progress needs both a terminal and a long render, so each of the last two cases takes away one
  // of the conditions.
  struct Case {
    const char* seconds;
    bool terminal, shown;
  } cases[] = {{"8", true, true}, {"8", false, false}, {"2", true, false}};
  for (const Case& c : cases) {
    std::ostringstream out, err;
    // The terminal state is passed in, because a string stream could never count as one.
    ASSERT_EQ(RunMkmusic({"--render", dir.file("r.wav"), "--seconds", c.seconds, "--module", dir.file("m.dm")}, out, err, c.terminal), 0);
    const std::string e = err.str();
    EXPECT_EQ(e.find("\rrendering " + dir.file("r.wav") + ": ") != std::string::npos, c.shown) << e;
    if (c.shown) {
      EXPECT_NE(e.find("8.0 s of 8.0 s (100%)"), std::string::npos) << e;
      // The four characters are a carriage return and the escape sequence that erases to the end
      // of the line, so nothing of the progress text stays on screen.
      EXPECT_EQ(e.substr(e.size() - 4), "\r\x1b[K") << "the line is cleared at the end";
    } else {
      // Without progress the error stream must stay completely empty, which keeps redirected
      // output free of control characters.
      EXPECT_EQ(e, "");
    }
  }
}

}  // namespace
