// wav.h -- 8-bit unsigned mono WAV files, written as the sound comes: the samples go
// to the file at once and the header's sizes are patched at the end, so a recording of
// any length takes no memory but the stream's buffer.
//
// A WAV file counts its bytes in 32 bits: the data may hold at most kMaxDataBytes
// samples; a write past that is refused (and reported by close) rather than wrapped.
// A target that cannot seek (a FIFO, a device) gets a header whose sizes say "to the
// end of the stream" (0xFFFFFFFF), as streaming readers expect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/files/output.h"

namespace files {

class WavWriter {
 public:
  // RIFF's own size field holds 36 + data + a pad byte for odd data.
  static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 37;
  static constexpr size_t kHeaderBytes = 44;

  bool open(const std::string& path, std::string& error);
  // Appends samples played at `rateHz` (the header gets the rate of the last write);
  // false when the file is full or a write failed.
  bool write(uint32_t rateHz, const uint8_t* samples, size_t count);
  // Patches the header and commits the file; false with "PATH: reason".
  bool close(std::string& error);

  uint64_t samples() const { return samples_; }
  bool isOpen() const { return out_.isOpen(); }

 private:
  OutputFile out_;
  uint32_t rate_ = 0;
  uint64_t samples_ = 0;
  bool full_ = false;
  bool headerWritten_ = false;
};

// A whole WAV file of `samples` at `rateHz`; false with "PATH: reason".
bool WriteWav(const std::string& path, uint32_t rateHz, const std::vector<uint8_t>& samples, std::string& error);

}  // namespace files
