// pinned_test.cpp -- two flights replayed headless on the build's default data, their
// console text, every frame scanned out and their sound held against digests kept
// here: a change that moves any of them shows, even when both sides of it agree.
//
// A change that is meant to move them updates kPinned in the same commit and says why
// in its message. The failure prints the new row; or regenerate them all with
//   GROTTO_PRINT_PINS=1 build/release/tests/whole/whole_test --gtest_filter='Pinned*'
// which prints every row as it should be written here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/platform_fixture.h"
#include "tests/support/sha256.h"
#include "tests/support/spawn.h"

namespace {

using namespace std::chrono_literals;

struct Pin {
  const char* name;
  const char* keys;     // the key file, under the source tree
  const char* option;   // how grotto takes it
  const char* console;  // SHA-256 of stdout
  const char* frames;   // of the .y4m video: every frame scanned out, in order
  const char* sound;    // of the WAV file
};

// On the default cave, font and music the build makes, by this version of grotto (its
// banner is part of the console text).
constexpr Pin kPinned[] = {
    {"script", "tests/whole/data/flight.keys", "--keys",
     "e24786045dd9e9e22ce10b9d5d325220f624fea2f91dc974bddb20f4e6a96175",
     "4d370df76a5f41112227df467c15b5017624dbd33c7af3721163118e88faa186",
     "0770b4e2203095a2d3cb425e5f95812b1e5983b550527c49f6d1765f85396f32"},
    {"recording", "docs/flight.keys", "--replay",
     "e24786045dd9e9e22ce10b9d5d325220f624fea2f91dc974bddb20f4e6a96175",
     "002f1327a28b0c774b55566f27a2ec7bd838dcdbcff105e2f2c49b279736fe62",
     "a88a369b0eb27c1a62f6e3a61bbf451536a8e0c701e0d9184711f796ac7d1af2"},
};

std::string FileDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  test::Sha256 sum;
  sum.add(ss.str());
  return sum.hex();
}

// The video goes through a FIFO into the digest as it is written (a flight's raw frames
// are some 200 MB).
class FifoDigest {
 public:
  explicit FifoDigest(const std::string& path) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    thread_ = std::thread([this] {
      int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      char buf[1 << 16];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) sum_.add(buf, static_cast<size_t>(n));
      close(fd);
      done_ = true;
    });
  }
  // After the writer ended: the digest, or "" when nothing came.
  std::string finish() {
    if (!thread_.joinable()) return "";
    // A writer that never opened the FIFO leaves the reader in its open: open it here.
    int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
    thread_.join();
    return done_ ? sum_.hex() : "";
  }
  ~FifoDigest() {
    if (thread_.joinable()) finish();
  }

 private:
  std::string path_;
  test::Sha256 sum_;
  bool done_ = false;
  std::thread thread_;
};

TEST(Pinned, FlightsReplayToTheirPinnedConsoleFramesAndSound) {
  const bool print = std::getenv("GROTTO_PRINT_PINS") != nullptr;
  for (const Pin& pin : kPinned) {
    SCOPED_TRACE(pin.name);
    // An empty current directory, so the data is the build's default data.
    test::ScratchDirectory dir;
    FifoDigest frames(dir.file("frames.y4m"));
    pid_t pid = test::Spawn({GROTTO_EXE, "--headless", pin.option, std::string(GROTTO_SOURCE_DIR) + "/" + pin.keys,
                             "--video", dir.file("frames.y4m"), "--wav", dir.file("sound.wav")},
                            {}, dir.file("out.txt"), dir.file("err.txt"), -1, dir.path());
    ASSERT_GT(pid, 0);
    int status = test::Wait(pid, 120s);
    const std::string framesSum = frames.finish();
    std::ifstream errIn(dir.file("err.txt"));
    std::stringstream err;
    err << errIn.rdbuf();
    ASSERT_EQ(status, 0) << err.str();
    const std::string console = FileDigest(dir.file("out.txt")), sound = FileDigest(dir.file("sound.wav"));
    const std::string row = std::string("    {\"") + pin.name + "\", \"" + pin.keys + "\", \"" + pin.option +
                            "\",\n     \"" + console + "\",\n     \"" + framesSum + "\",\n     \"" + sound + "\"},";
    if (print) std::printf("%s\n", row.c_str());
    EXPECT_EQ(console, pin.console) << "the console text moved; the row as it is now:\n" << row;
    EXPECT_EQ(framesSum, pin.frames) << "the frames moved; the row as it is now:\n" << row;
    EXPECT_EQ(sound, pin.sound) << "the sound moved; the row as it is now:\n" << row;
  }
}

}  // namespace
