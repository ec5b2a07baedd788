// keyfile.h -- grotto's key files: a session's keyboard input as plain text, one line
// each, written as the session goes and read back to replay it or to script a run.
// The format is documented in docs/keys.md; in short:
//
//   grotto-keys 1
//   version 0.1.0
//   sound-card yes
//   file scene1.rgb 768 5d0c2f1a        name, size in bytes, CRC-32 (hex)
//   byte 0x47 time 1500000000 point 81234   a key byte entering the machine
//   press home@60+120                   a key held from tick 60 for 120 ticks
//   end time 9000000000 point 912345   where the session ended
//
// '#' starts a comment; blank lines are ignored. Lines may come in any order except
// the first; byte lines are replayed in the order they come, at their interrupt point.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/session/options.h"
#include "machine/clock.h"

namespace host {

struct DataFileSum {
  std::string name;  // as the program opened it
  uint64_t size = 0;
  uint32_t crc = 0;  // CRC-32 of the contents
  bool operator==(const DataFileSum&) const = default;
};

struct KeyByte {
  uint8_t value = 0;
  pc::Nanos time = 0;   // machine time at which it entered
  uint64_t point = 0;   // the interrupt point at which it entered (counted from 1)
  bool operator==(const KeyByte&) const = default;
};

struct Stamp {
  pc::Nanos time = 0;
  uint64_t point = 0;
  bool operator==(const Stamp&) const = default;
};

struct KeyFile {
  std::string version;             // grotto's version; empty when not given
  std::optional<bool> soundCard;   // whether the machine had a sound card
  std::vector<DataFileSum> files;
  std::vector<KeyByte> bytes;
  std::vector<KeyPress> presses;
  std::optional<Stamp> end;        // where the session ended
};

inline constexpr char kKeyFileMagic[] = "grotto-keys 1";

// Parses a key file's text; `name` is used in messages. False with `error`
// ("NAME:LINE: what is wrong") on the first bad line.
bool ParseKeyFile(const std::string& text, const std::string& name, KeyFile& out, std::string& error);
// Reads and parses `path` (a regular file of at most 64 MiB).
bool ReadKeyFile(const std::string& path, KeyFile& out, std::string& error);

// Size and CRC-32 of the file at `path`; false with `error` when it cannot be read.
bool SumFile(const std::string& path, const std::string& name, DataFileSum& out, std::string& error);

// Writes a key file as a session goes: every line is handed to the system at once, so
// that a crash or a kill loses nothing written before it. One thread at a time.
class KeyFileWriter {
 public:
  ~KeyFileWriter();
  // Creates `path` and writes the first lines: magic, version, sound card.
  bool open(const std::string& path, const std::string& version, bool soundCard, std::string& error);
  void file(const DataFileSum& sum);
  void byte(const KeyByte& b);
  void end(const Stamp& at);
  // Closes the file; false with `error` when any write failed.
  bool close(std::string& error);
  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::FILE* file_ = nullptr;
  std::string path_;
  int failed_ = 0;  // the errno of the first failed write
};

// The warning a replay gives when the program opened a file that differs from the one
// the recording names (without "grotto: "); empty when they agree or the recording
// does not name the file.
std::string DataFileMismatch(const KeyFile& recorded, const DataFileSum& opened);

}  // namespace host
