// encoder_test.cpp -- MP4 and Matroska videos read back through FFmpeg's libraries:
// frame count, frame rate, size, the sound's length, and sound and picture in step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/media/encoder.h"
#include "host/media/scale.h"
#include "host/session/options.h"
#include "machine/vga.h"
#include "tests/support/platform_fixture.h"
#include "tests/support/video_probe.h"

namespace {

constexpr pc::Nanos kPeriod = 45'000;  // the card at time constant 211: 22222.2 Hz
constexpr size_t kBlock = 370;

// Feeds `seconds` of frames (palette index 0 black, 1 white; a frame is white when
// `white(n)`) and of the card's bytes (`byte(i)`, from machine time `soundStart` on)
// in the order the machine makes them: each frame after the bytes played before it.
template <typename White, typename Byte>
void Feed(host::VideoEncoder& encoder, double seconds, pc::Nanos soundStart, White white, Byte byte) {
  auto frame = std::make_unique<pc::Frame>();
  frame->palette[1][0] = frame->palette[1][1] = frame->palette[1][2] = 255;
  uint64_t frames = static_cast<uint64_t>(seconds * 25175000.0 / 359200.0);
  size_t nextByte = 0;
  std::vector<uint8_t> block(kBlock);
  for (uint64_t n = 0; n < frames; ++n) {
    pc::Nanos t = pc::Vga::retraceStart(n);
    while (soundStart + (nextByte + kBlock) * kPeriod <= t) {
      for (size_t i = 0; i < kBlock; ++i) block[i] = byte(nextByte + i);
      encoder.samples(soundStart + nextByte * kPeriod, kPeriod, block.data(), kBlock);
      nextByte += kBlock;
    }
    frame->number = n;
    frame->time = t;
    std::memset(frame->pixels, white(n) ? 1 : 0, sizeof frame->pixels);
    encoder.frame(*frame);
  }
}

struct FormatCase {
  const char* name;
  bool exactTimestamps;  // Matroska keeps milliseconds
  double soundEndSlack;  // seconds; Matroska keeps the last AAC frame's padding (1024 samples)
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class EncoderFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EncoderFormat, ReadsBackWithTheFramesRateSizeAndSoundLength) {
  test::ScratchDirectory dir;
  std::string path = dir.file(GetParam().name);
  host::VideoEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.open(path, host::VideoSize{}, true, nullptr, error)) << error;
  const pc::Nanos soundStart = 300'000'000;  // the card starts 0.3 s into the run
  Feed(encoder, 3.0, soundStart, [](uint64_t n) { return n % 2 == 1; }, [](size_t) { return uint8_t{128}; });
  ASSERT_TRUE(encoder.close(error)) << error;

  test::VideoProbe p = test::ProbeVideo(path);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.videoCodec, "h264");
  EXPECT_EQ(p.width, 960);
  EXPECT_EQ(p.height, 720);
  const uint64_t frames = static_cast<uint64_t>(3.0 * 25175000.0 / 359200.0);
  EXPECT_EQ(p.framePts.size(), frames);
  EXPECT_NEAR(av_q2d(p.frameRate), 25175000.0 / 359200.0, GetParam().exactTimestamps ? 1e-9 : 0.05);
  if (GetParam().exactTimestamps) {
    EXPECT_EQ(av_cmp_q(p.frameRate, AVRational{125875, 1796}), 0);
  }
  const double frameTime = 359200.0 / 25175000.0;
  for (size_t n = 0; n < p.framePts.size(); ++n) {
    ASSERT_NEAR(p.framePts[n] - p.framePts[0], n * frameTime, GetParam().exactTimestamps ? 1e-6 : 1e-3) << n;
  }
  // The sound runs from the first frame to the last byte played: silence until the
  // card starts, then every byte at 45 us, as the container tells its length (FFmpeg's
  // AAC encoder trims its last frame a few dozen samples short).
  ASSERT_TRUE(p.hasAudio);
  EXPECT_EQ(p.audioRate, 48000);
  size_t bytes = 0;
  while (soundStart + (bytes + kBlock) * kPeriod <= pc::Vga::retraceStart(frames - 1)) bytes += kBlock;
  double expected = (static_cast<double>(soundStart + bytes * kPeriod) - pc::Vga::retraceStart(0)) / 1e9;
  EXPECT_GE(p.audioEnd - p.framePts[0], expected - 0.001);
  EXPECT_LE(p.audioEnd - p.framePts[0], expected + GetParam().soundEndSlack);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncoderFormat,
                         ::testing::Values(FormatCase{"a.mp4", true, 0.001}, FormatCase{"a.mkv", false, 0.0215}),
                         [](const auto& info) { return std::string(info.param.name).substr(2); });

// A click every second in the sound and a white frame at the same machine time: the
// click's place in the decoded sound stays at its machine time, minute after minute,
// and the white frame is the one scanned out at that time. GROTTO_SYNC_SECONDS makes
// the run longer (an hour: 3600) for a drift measurement; it prints the offsets.
TEST(Encoder, SoundAndPictureKeepInStep) {
  double seconds = 120;
  if (const char* s = std::getenv("GROTTO_SYNC_SECONDS")) seconds = std::atof(s);
  test::ScratchDirectory dir;
  std::string path = dir.file("sync.mp4");
  host::VideoEncoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.open(path, host::VideoSize{64, 48}, true, nullptr, error)) << error;
  const pc::Nanos origin = pc::Vga::retraceStart(0);
  const pc::Nanos soundStart = 123'456'000;
  auto byteAt = [&](double second) { return static_cast<size_t>((second * 1e9 + origin - soundStart) / kPeriod); };
  auto isClick = [&](size_t i) {
    size_t second = static_cast<size_t>((soundStart + i * kPeriod - origin) / 1'000'000'000);
    return second >= 1 && i >= byteAt(second) && i < byteAt(second) + 8;
  };
  // The frame scanned out first at or after each second.
  auto isWhite = [&](uint64_t n) {
    pc::Nanos t = pc::Vga::retraceStart(n) - origin, before = n ? pc::Vga::retraceStart(n - 1) - origin : 0;
    return n > 0 && t / 1'000'000'000 != before / 1'000'000'000;
  };
  Feed(encoder, seconds, soundStart, isWhite, [&](size_t i) { return uint8_t{isClick(i) ? uint8_t{255} : uint8_t{128}}; });
  ASSERT_TRUE(encoder.close(error)) << error;

  test::VideoProbe p = test::ProbeVideo(path, true);
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.frameLuma.size(), p.framePts.size());
  double worst = 0, first = 0, last = 0;
  int clicks = 0;
  size_t i = 0;
  for (int second = 1; second < static_cast<int>(seconds) - 1; ++second) {
    // Sound: the click's onset.
    double want = (static_cast<double>(soundStart + byteAt(second) * kPeriod) - origin) / 1e9;
    i = std::max(i, static_cast<size_t>((want - 0.01) * p.audioRate));
    while (i < p.audio.size() && p.audio[i] < 0.3f) ++i;
    ASSERT_LT(i, p.audio.size()) << "no click at second " << second;
    double offset = static_cast<double>(i) / p.audioRate + p.audioStart - want;
    if (clicks == 0) first = offset;
    last = offset;
    worst = std::max(worst, std::abs(offset));
    ++clicks;
    i += p.audioRate / 2;
    // Picture: the white frame is the one at or just after this second.
    size_t n = static_cast<size_t>((uint64_t{25175000} * second + 359199) / 359200);
    ASSERT_LT(n, p.frameLuma.size());
    EXPECT_GT(p.frameLuma[n], 200) << "second " << second;
    EXPECT_LT(p.frameLuma[n - 1], 50) << "second " << second;
    ASSERT_NEAR(p.framePts[n] - p.framePts[0], n * 359200.0 / 25175000.0, 1e-6);
  }
  std::printf("sync over %.0f s: click offset first %+.3f ms, last %+.3f ms, worst %.3f ms\n", seconds,
              first * 1e3, last * 1e3, worst * 1e3);
  EXPECT_LT(worst, 0.001);              // within a millisecond of the machine time
  EXPECT_LT(std::abs(last - first), 0.0002);  // and no drift
}

TEST(Encoder, FileNamesAndSizesItRefuses) {
  struct Case {
    const char* path;
    bool known;
  };
  for (Case c : {Case{"flight.mp4", true}, Case{"FLIGHT.MKV", true}, Case{"a.y4m", true}, Case{"flight.avi", false},
                 Case{"flight", false}, Case{"dir.mp4/flight", false}, Case{"mp4", false}}) {
    host::VideoFormat f;
    std::string error;
    EXPECT_EQ(host::VideoFormatOf(c.path, f, error), c.known) << c.path;
    if (!c.known) {
      EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
  }
  test::ScratchDirectory dir;
  host::VideoEncoder encoder;
  std::string error;
  std::string missing = dir.file("no-such-dir/a.mp4");
  EXPECT_FALSE(encoder.open(missing, host::VideoSize{}, true, nullptr, error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(encoder.open(dir.file("odd.mp4"), host::VideoSize{321, 240}, true, nullptr, error));
  EXPECT_FALSE(std::filesystem::exists(dir.file("odd.mp4")));
}

TEST(Scale, FourThreeNearestNeighbourWithBars) {
  // Source: column x has red x, row y has green y / 2.
  std::vector<uint8_t> rgb(320 * 400 * 3);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 320; ++x) {
      rgb[(y * 320 + x) * 3] = static_cast<uint8_t>(x);
      rgb[(y * 320 + x) * 3 + 1] = static_cast<uint8_t>(y / 2);
      rgb[(y * 320 + x) * 3 + 2] = 7;
    }
  }
  struct Case {
    int w, h;
    int x0, y0, pw, ph;  // the picture's rectangle
  };
  for (Case c : {Case{960, 720, 0, 0, 960, 720}, Case{320, 240, 0, 0, 320, 240}, Case{1280, 720, 160, 0, 960, 720},
                 Case{640, 600, 0, 60, 640, 480}}) {
    std::vector<uint8_t> out = host::ScaleTo43(rgb, c.w, c.h);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.w) * c.h * 3);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const uint8_t* o = &out[(static_cast<size_t>(y) * c.w + x) * 3];
        bool inside = x >= c.x0 && x < c.x0 + c.pw && y >= c.y0 && y < c.y0 + c.ph;
        if (!inside) {
          ASSERT_EQ(o[0] | o[1] | o[2], 0) << c.w << "x" << c.h << " at " << x << "," << y;
          continue;
        }
        int sx = ((x - c.x0) * 2 + 1) * 320 / (2 * c.pw), sy = ((y - c.y0) * 2 + 1) * 400 / (2 * c.ph);
        ASSERT_EQ(o[0], static_cast<uint8_t>(sx)) << c.w << "x" << c.h << " at " << x << "," << y;
        ASSERT_EQ(o[1], static_cast<uint8_t>(sy / 2)) << c.w << "x" << c.h << " at " << x << "," << y;
        ASSERT_EQ(o[2], 7);
      }
    }
  }
  int w, h;
  EXPECT_TRUE(host::ParseSize("960x720", w, h));
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 720);
  for (const char* bad : {"960", "x720", "960x", "0x720", "960x-1", "99999x720", "960X720", "9 60x720"}) {
    EXPECT_FALSE(host::ParseSize(bad, w, h)) << bad;
  }
}

}  // namespace
