// png_test.cpp -- PNG round trips at every layout, and refusal of bad files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/image/png.h"
#include "tests/tools/tools_support.h"

namespace {

using image::Image;
using tools_test::ScratchDir;

// Sample i is i times a large odd constant, wrapped modulo 2^32, shifted down 7 and masked to the
// depth's range, so the same arguments give the same image. With a mask of 255, samples 0 and 1
// are 0 and 243.
Image Pattern(int width, int height, int channels, int bitDepth) {
  Image img{width, height, channels, bitDepth, {}};
  for (int i = 0; i < width * height * channels; ++i) {
    img.samples.push_back(static_cast<uint16_t>((i * 2654435761u >> 7) & img.maxValue()));
  }
  return img;
}

struct Layout {
  int channels, bitDepth;
};

// The fixture holds no state; it only binds the Layout parameter to the test below.
class PngRoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(PngRoundTrip, ReadsBackWhatWasWritten) {
  ScratchDir dir;
  // The sides are odd and unequal, so swapped dimensions or padding left in the rows would show. A
  // three-channel 8-bit row is 111 bytes, not a multiple of four.
  Image written = Pattern(37, 23, GetParam().channels, GetParam().bitDepth);
  std::string error;
  ASSERT_TRUE(image::WritePng(dir.file("a.png"), written, error)) << error;
  Image read;
  ASSERT_TRUE(image::ReadPng(dir.file("a.png"), read, error)) << error;
  EXPECT_EQ(read.width, 37);
  EXPECT_EQ(read.height, 23);
  EXPECT_EQ(read.channels, written.channels);
  EXPECT_EQ(read.bitDepth, written.bitDepth);
  EXPECT_EQ(read.samples, written.samples);
}

// Eight bits is tried at every channel count from 1 to 4, sixteen bits at 1 and 3 only.
INSTANTIATE_TEST_SUITE_P(Layouts, PngRoundTrip,
                         ::testing::Values(Layout{1, 8}, Layout{2, 8}, Layout{3, 8}, Layout{4, 8}, Layout{1, 16},
                                           Layout{3, 16}));

TEST(Png, ByteFormMatchesImageForm) {
  ScratchDir dir;
  // Four RGB pixels, 2 x 2: red, green, blue and a dark mixed colour whose components all differ.
  std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  std::string error;
  ASSERT_TRUE(image::WritePng(dir.file("b.png"), 2, 2, 3, rgb.data(), error)) << error;
  Image read;
  ASSERT_TRUE(image::ReadPng(dir.file("b.png"), read, error)) << error;
  // This stops the test on a size mismatch, because the loop indexes both vectors by rgb's size.
  ASSERT_EQ(read.samples.size(), rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) EXPECT_EQ(read.samples[i], rgb[i]);
}

// The CRC-32 that PNG uses, one bit at a time: start from all ones, complement at the end. 0u - (c
// & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is applied
// without a branch.
uint32_t Crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A valid PNG whose IHDR then claims width x height (with a correct CRC).
std::vector<uint8_t> WithHeaderSize(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  // Signature (8), IHDR length (4) and type (4), then width and height.
  for (int k = 0; k < 4; ++k) {
    // PNG integers are big-endian: 100000 is written as 00 01 86 A0.
    png[16 + k] = static_cast<uint8_t>(width >> (24 - 8 * k));
    png[20 + k] = static_cast<uint8_t>(height >> (24 - 8 * k));
  }
  // A chunk's CRC covers its type and data but not its length: 4 + 13 bytes from offset 12, which
  // puts the CRC itself at 29. Without a matching CRC the file could be refused for that instead
  // of its size.
  uint32_t crc = Crc(&png[12], 17);
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  return png;
}

TEST(Png, RefusesBadFilesWithAReason) {
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(image::WritePng(dir.file("good.png"), Pattern(64, 64, 3, 8), error)) << error;
  std::vector<uint8_t> good = tools_test::ReadBytes(dir.file("good.png"));
  std::vector<uint8_t> corrupt = good;
  corrupt[good.size() / 2] ^= 0x55;  // inside the image data: its CRC no longer matches

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // a word the message must contain
  };
  const Case cases[] = {
      {"empty.png", {}, "empty"},
      {"text.png", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "not a PNG"},
      {"truncated.png", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
       "truncated"},
      {"corrupt.png", corrupt, ""},  // libpng names whichever fault it meets first
      {"wide.png", WithHeaderSize(good, 100000, 4), "width exceeds"},
      {"huge.png", WithHeaderSize(good, 16000, 16000), "limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools_test::WriteBytes(dir.file(c.name), c.bytes);
    Image img;
    // Cleared so that a message from the previous case cannot satisfy the checks below.
    error.clear();
    EXPECT_FALSE(image::ReadPng(dir.file(c.name), img, error));
    EXPECT_FALSE(error.empty());
    // An empty reason is found at position 0, so the corrupt case needs only some message, which
    // the line above demands.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(img.samples.empty());
  }
  Image img;
  EXPECT_FALSE(image::ReadPng(dir.file("missing.png"), img, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// The header of a 1 x 1 grey PNG, then a chunk of `type` that declares 2^31 - 1 bytes
// and holds none: 41 bytes in all.
std::vector<uint8_t> ClaimingChunk(const char* type) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0};
  // The IHDR gets a correct CRC so that the fault left to find is in the chunk after it.
  uint32_t crc = Crc(&png[12], 17);
  for (int k = 0; k < 4; ++k) png.push_back(static_cast<uint8_t>(crc >> (24 - 8 * k)));
  png.insert(png.end(), {0x7F, 0xFF, 0xFF, 0xFF});
  // Copies the four letters without the string's terminator. The total is 33 bytes up to the
  // IHDR's CRC, then 4 of length and 4 of type.
  png.insert(png.end(), type, type + 4);
  return png;
}

// An ancillary chunk is skipped unread whatever it declares: the file is refused as
// truncated, and reading it takes no more memory than any small file (measured as the
// peak resident size of a child process that reads it).
TEST(Png, OversizedAncillaryChunksAllocateNothing) {
  ScratchDir dir;
  for (const char* type : {"tEXt", "iTXt", "zTXt", "iCCP", "eXIf", "sPLT", "abCd"}) {
    SCOPED_TRACE(type);
    std::vector<uint8_t> bytes = ClaimingChunk(type);
    ASSERT_EQ(bytes.size(), 41u);
    tools_test::WriteBytes(dir.file("bomb.png"), bytes);
    // Peak resident size is a high-water mark for a whole process, so each file is read in its own
    // child.
    pid_t pid = ::fork();
    // The child leaves through _exit, which runs no destructors; otherwise its copy of dir would
    // delete the directory the parent still uses.
    if (pid == 0) {
      Image img;
      std::string error;
      bool refused = !image::ReadPng(dir.file("bomb.png"), img, error) && error.find("truncated") != std::string::npos;
      ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    // The exit status has meaning only after a normal exit, so a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "refused as truncated";
    // Linux reports ru_maxrss in kilobytes, so the bound is 256 MiB, far below the nearly 2 GiB
    // the chunk declares.
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak resident kilobytes";
  }
}

TEST(Png, ReadsOnlyRegularFiles) {
  ScratchDir dir;
  Image img;
  std::string error;
  EXPECT_FALSE(image::ReadPng(dir.str(), img, error));
  EXPECT_EQ(error, dir.str() + ": a directory, not a regular file");
}

TEST(Png, RefusesToWriteImpossibleImages) {
  ScratchDir dir;
  // 1024 bytes cover the 16 x 16 calls with three channels. Five channels would need 1280, so that
  // call must be refused before its pixels are read.
  std::vector<uint8_t> pixels(16 * 16 * 4);
  std::string error;
  EXPECT_FALSE(image::WritePng(dir.file("a.png"), 0, 16, 3, pixels.data(), error));
  EXPECT_FALSE(image::WritePng(dir.file("a.png"), 16, 16, 5, pixels.data(), error));
  EXPECT_FALSE(image::WritePng(dir.file("a.png"), 16, 16, 3, nullptr, error));
  Image wrongDepth = Pattern(4, 4, 1, 8);
  // Changed after the samples are made, so the depth is the only thing wrong with this image.
  wrongDepth.bitDepth = 12;
  EXPECT_FALSE(image::WritePng(dir.file("a.png"), wrongDepth, error));
  EXPECT_FALSE(image::WritePng(dir.file("no/such/dir/a.png"), 16, 16, 3, pixels.data(), error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
