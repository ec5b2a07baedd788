// encoder_backend.h -- what the encoder module offers VideoEncoder. FFmpeg's libraries
// and the hundred-odd libraries they bring take about 50 ms to load, so they live in
// a module of their own, loaded the first time a video is made: its one entry,
// GrottoMakeEncoder, returns one of these, to be deleted by its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/media/encoder.h"

namespace host {

// The calls of VideoEncoder, as it documents them.
class EncoderBackend {
 public:
  virtual ~EncoderBackend() = default;
  virtual bool open(const std::string& path, VideoSize size, bool sound, const uint8_t* palette,
                    std::string& error) = 0;
  virtual void frame(const pc::Frame& frame) = 0;
  virtual void samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) = 0;
  virtual void drain() = 0;
  virtual bool close(std::string& error) = 0;
};

// The module's file name, and its entry.
inline constexpr char kEncoderModule[] = "libgrotto_encoder.so";
inline constexpr char kEncoderEntry[] = "GrottoMakeEncoder";
using MakeEncoder = EncoderBackend* (*)();

}  // namespace host
