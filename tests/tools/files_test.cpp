// files_test.cpp -- the one file writer and the regular-file reader, seen through every
// file the tools write and read: a failed write leaves what the target was, a device
// or FIFO is written in place and never removed, and only regular files are read.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/files/output.h"
#include "lib/files/wav.h"
#include "lib/image/png.h"
#include "tests/support/devices.h"
#include "tests/tools/tools_support.h"
#include "tools/mkfont/cli.h"
#include "tools/mkmusic/cli.h"
#include "tools/mkscene/cli.h"

namespace {

namespace fs = std::filesystem;
using tools_test::ReadBytes;
using tools_test::ScratchDir;
using tools_test::WriteBytes;

using test::IsCharDevice;

// Names in `dir` other than those listed: left-over temporary files.
std::vector<std::string> Others(const ScratchDir& dir, std::vector<std::string> known) {
  std::vector<std::string> others;
  for (const auto& e : fs::directory_iterator(dir.str())) {
    std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

// Runs `body` in a child process whose files may not grow past `limit` bytes (a disk
// that fills up part way); the child's exit status, or -1 when it did not exit.
int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return bytes;
}

TEST(OutputFile, ReplacesTheTargetWholeAndKeepsItsPermissionsAndLinks) {
  ScratchDir dir;
  WriteBytes(dir.file("a.bin"), {1, 2, 3});
  ASSERT_EQ(::chmod(dir.file("a.bin").c_str(), 0640), 0);
  fs::create_symlink("a.bin", dir.file("link.bin"));
  std::string error;
  const std::vector<uint8_t> bytes = Noise(100000);
  ASSERT_TRUE(files::WriteFile(dir.file("link.bin"), bytes.data(), bytes.size(), error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.bin"))) << "the link stays a link";
  EXPECT_EQ(ReadBytes(dir.file("a.bin")), bytes) << "the file it names is replaced";
  EXPECT_EQ(fs::status(dir.file("a.bin")).permissions() & fs::perms::all, fs::perms(0640));
  ASSERT_TRUE(files::WriteFile(dir.file("new.bin"), bytes.data(), 10, error)) << error;
  EXPECT_EQ(ReadBytes(dir.file("new.bin")).size(), 10u);
  EXPECT_EQ(Others(dir, {"a.bin", "link.bin", "new.bin"}), std::vector<std::string>{}) << "no temporary file left";

  files::OutputFile abandoned;
  ASSERT_TRUE(abandoned.open(dir.file("a.bin"), error)) << error;
  abandoned.write(bytes.data(), 5);
  abandoned.abandon();
  EXPECT_EQ(ReadBytes(dir.file("a.bin")), bytes) << "an abandoned write changes nothing";
  EXPECT_EQ(Others(dir, {"a.bin", "link.bin", "new.bin"}), std::vector<std::string>{});

  EXPECT_FALSE(files::WriteFile(dir.str(), bytes.data(), 1, error)) << "a directory is not written over";
  EXPECT_NE(error.find("a directory"), std::string::npos) << error;
  EXPECT_FALSE(files::WriteFile(dir.file("no/such/dir/x"), bytes.data(), 1, error));
  EXPECT_NE(error.find(dir.file("no/such/dir/x")), std::string::npos) << error;
}

// The disk fills up in the middle of each writer's file: the old file stays as it was
// and no temporary file is left behind.
TEST(OutputFile, AFailedWriteLeavesTheOldFileAsItWas) {
  ScratchDir dir;
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct Writer {
    const char* name;
    std::function<bool(const std::string& path, std::string& error)> write;
  };
  const std::vector<uint8_t> noise = Noise(200000);
  const Writer writers[] = {
      {"raw.bin", [&](const std::string& p, std::string& e) { return files::WriteFile(p, noise.data(), noise.size(), e); }},
      {"shot.png", [&](const std::string& p, std::string& e) { return image::WritePng(p, 400, 160, 3, noise.data(), e); }},
      {"sound.wav", [&](const std::string& p, std::string& e) { return files::WriteWav(p, 22222, noise, e); }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string path = dir.file(w.name);
    WriteBytes(path, old);
    int status = WithFileSizeLimit(65536, [&] {
      std::string error;
      bool ok = w.write(path, error);
      return ok ? 10 : error.find(path) != std::string::npos && error.find("too large") != std::string::npos ? 0 : 11;
    });
    EXPECT_EQ(status, 0) << "the write fails, naming the file and the fault";
    EXPECT_EQ(ReadBytes(path), old);
  }
  EXPECT_EQ(Others(dir, {"raw.bin", "shot.png", "sound.wav"}), std::vector<std::string>{});
}

// What every tool writes, into a device that is full: each reports the fault, none
// removes or replaces the device.
TEST(OutputFile, ADeviceIsWrittenInPlaceAndNeverRemoved) {
  ScratchDir dir;
  const std::string full = test::FullDevice(dir.str());
  if (full.empty()) GTEST_SKIP() << "no device node can be made here";
  ASSERT_TRUE(IsCharDevice(full));
  const std::vector<uint8_t> noise = Noise(1000);
  std::string error;
  EXPECT_FALSE(image::WritePng(full, 20, 10, 3, noise.data(), error));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_TRUE(IsCharDevice(full)) << "after a PNG";
  EXPECT_FALSE(files::WriteWav(full, 22222, noise, error));
  EXPECT_TRUE(IsCharDevice(full)) << "after a WAV";
  EXPECT_FALSE(files::WriteFile(full, noise.data(), noise.size(), error));
  EXPECT_TRUE(IsCharDevice(full)) << "after a file";

  // The tools, with the device where their file goes.
  std::ostringstream out, err;
  EXPECT_EQ(mkmusic::RunMkmusic({"--render", full, "--seconds", "0.01"}, out, err), 1);
  EXPECT_NE(err.str().find(full + ": No space left on device"), std::string::npos) << err.str();
  EXPECT_EQ(out.str().find("rendered"), std::string::npos) << "no success reported";
  EXPECT_EQ(mkscene::RunMkscene({"--out", dir.file("scene"), "--preview", full}, out, err), 1);
  EXPECT_EQ(mkfont::RunMkfont({"--out", dir.str(), "--preview", full}, out, err), 1);
  EXPECT_TRUE(IsCharDevice(full)) << "after the tools";
}

// A FIFO is written in place: the reader gets the whole file, the FIFO stays.
TEST(OutputFile, AFifoIsWrittenInPlace) {
  ScratchDir dir;
  const std::string fifo = dir.file("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> got;
  std::thread reader([&] { got = ReadBytes(fifo); });
  std::string error;
  const std::vector<uint8_t> samples = Noise(5001);
  EXPECT_TRUE(files::WriteWav(fifo, 22222, samples, error)) << error;
  reader.join();
  ASSERT_EQ(got.size(), 44 + samples.size()) << "a stream cannot be padded or patched";
  EXPECT_EQ(std::vector<uint8_t>(got.begin() + 44, got.end()), samples);
  EXPECT_EQ(got[40], 0xFF) << "the data size of a stream says: to its end";
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(WavWriter, StreamsTheSamplesAndPatchesTheHeaderAtTheEnd) {
  ScratchDir dir;
  files::WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.open(dir.file("a.wav"), error)) << error;
  std::vector<uint8_t> all;
  for (int block = 0; block < 7; ++block) {
    std::vector<uint8_t> b = Noise(371 + block);
    ASSERT_TRUE(wav.write(11025, b.data(), b.size()));
    all.insert(all.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(wav.close(error)) << error;
  std::vector<uint8_t> file = ReadBytes(dir.file("a.wav"));
  auto le32 = [&](size_t at) { return uint32_t{file[at]} | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t{file[at + 3]} << 24; };
  const uint32_t n = static_cast<uint32_t>(all.size());
  ASSERT_EQ(file.size(), 44 + n + (n & 1));
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(le32(4), 36 + n + (n & 1));
  EXPECT_EQ(le32(24), 11025u) << "the rate the samples came at";
  EXPECT_EQ(le32(40), n);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.begin() + 44 + n), all);

  files::WavWriter empty;  // nothing played: a valid empty recording
  ASSERT_TRUE(empty.open(dir.file("empty.wav"), error)) << error;
  ASSERT_TRUE(empty.close(error)) << error;
  EXPECT_EQ(ReadBytes(dir.file("empty.wav")).size(), 44u);
}

// Reading: only regular files, refused by name without waiting on a FIFO.
TEST(RegularFiles, ToolsReadOnlyRegularFiles) {
  ScratchDir dir;
  fs::create_directories(dir.file("dir.rgb"));
  ASSERT_EQ(::mkfifo(dir.file("fifo.rgb").c_str(), 0600), 0);
  fs::create_directories(dir.file("scene"));
  std::ostringstream made, madeErr;
  ASSERT_EQ(mkscene::RunMkscene({"--out", dir.file("scene")}, made, madeErr), 0) << madeErr.str();
  fs::remove(dir.file("scene/scene1.rgb"));
  fs::create_directories(dir.file("scene/scene1.rgb"));
  struct Case {
    std::function<int(std::ostream&, std::ostream&)> run;
    std::string message;
  } cases[] = {
      {[&](std::ostream& o, std::ostream& e) { return mkfont::RunMkfont({"--out", dir.str(), "--palette", dir.file("dir.rgb")}, o, e); },
       dir.file("dir.rgb") + ": a directory, not a regular file"},
      {[&](std::ostream& o, std::ostream& e) { return mkfont::RunMkfont({"--out", dir.str(), "--palette", dir.file("fifo.rgb")}, o, e); },
       dir.file("fifo.rgb") + ": a FIFO, not a regular file"},
      {[&](std::ostream& o, std::ostream& e) { return mkmusic::RunMkmusic({"--render", dir.file("x.wav"), "--module", dir.str()}, o, e); },
       dir.str() + ": a directory, not a regular file"},
      {[&](std::ostream& o, std::ostream& e) { return mkscene::RunMkscene({"--preview", dir.file("p.png"), "--data", dir.file("scene")}, o, e); },
       dir.file("scene/scene1.rgb") + ": a directory, not a regular file"},
      {[&](std::ostream& o, std::ostream& e) {
         return mkscene::RunMkscene({"--floor-height", dir.file("fifo.rgb"), "--floor-colour", dir.file("dir.rgb"), "--out", dir.file("new")}, o, e);
       },
       dir.file("fifo.rgb") + ": a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(c.run(out, err), 1) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
  EXPECT_FALSE(fs::exists(dir.file("x.wav")));
  EXPECT_FALSE(fs::exists(dir.file("p.png")));
  EXPECT_FALSE(fs::exists(dir.file("new")));
}

// Status and stderr of `command` run by the shell.
std::pair<int, std::string> Shell(const std::string& command, const ScratchDir& dir) {
  int st = std::system((command + " 2>" + dir.file("stderr.txt")).c_str());
  std::vector<uint8_t> err = ReadBytes(dir.file("stderr.txt"));
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, std::string(err.begin(), err.end())};
}

// A tool whose report on stdout cannot be written (a full disk, a closed pipe) has not
// done what it says: status 1 and a line on stderr.
TEST(Executables, StdoutThatCannotBeWrittenIsAFailure) {
  ScratchDir dir;
  const std::string full = test::FullDevice(dir.str());
  if (full.empty()) GTEST_SKIP() << "no device node can be made here";
  const std::string tools[] = {std::string(GROTTO_MKSCENE_EXE) + " --out " + dir.file("s"),
                               std::string(GROTTO_MKFONT_EXE) + " --out " + dir.file("f"),
                               std::string(GROTTO_MKMUSIC_EXE) + " --out " + dir.file("m"),
                               std::string(GROTTO_MKFONT_EXE) + " --help"};
  for (const std::string& tool : tools) {
    SCOPED_TRACE(tool);
    auto [status, err] = Shell(tool + " >" + full, dir);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("cannot write to stdout: No space left on device"), std::string::npos) << err;
    auto closed = Shell(tool + " >&-", dir);  // no stdout at all
    EXPECT_EQ(closed.first, 1) << closed.second;
    auto fine = Shell(tool + " >/dev/null", dir);
    EXPECT_EQ(fine.first, 0) << fine.second;
  }
}

}  // namespace
