// platform_fixture.h -- a virtual-time machine attached to the platform, with the
// console captured and a scratch directory as the program's current directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "platform/system.h"

namespace test {

// Gives a test a virtual PC, a scratch directory and a console that keeps its text in memory,
// joined by PlatformTest. The constructor builds the machine, SetUp attaches all three to the
// platform, and TearDown detaches them. Derived fixtures should call the base SetUp first and the
// base TearDown last, since their own work may need the platform attached.
class CapturedConsole : public platform::ConsoleSink {
 public:
  void write(const char* text, size_t length) override { text_.append(text, length); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// A fresh directory under the system's temporary directory, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "grotto-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
  }
  ~ScratchDirectory() {
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string path_;
};

class PlatformTest : public ::testing::Test {
 protected:
  explicit PlatformTest(bool soundCard = true) {
    pc::Machine::Config config;
    config.soundCard = soundCard;
    machine_ = std::make_unique<pc::Machine>(config);
  }
  void SetUp() override { platform::Attach({machine_.get(), {dir_.path()}, &console_}); }
  void TearDown() override { platform::Detach(); }

  pc::Machine& machine() { return *machine_; }

  // The platform is given raw pointers to the machine and console, so both must live until Detach.
  std::unique_ptr<pc::Machine> machine_;
  ScratchDirectory dir_;
  CapturedConsole console_;
};

}  // namespace test
