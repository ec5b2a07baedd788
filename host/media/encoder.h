// encoder.h -- shareable videos: the frames scanned out as H.264 and the card's sound as
// AAC, muxed into an MP4 or Matroska file through FFmpeg's libraries, on a thread of
// their own, in a module loaded the first time a video is made (encoder_backend.h).
//
// Picture: each 320x400 frame is enlarged nearest-neighbour to the largest 4:3 rectangle
// in the chosen size (square pixels; black bars when the size is not 4:3), converted to
// limited-range BT.601 4:2:0. Frame n (counted from the first frame given) has the
// timestamp n * 359200 / 25175000 s, the adapter's own 70.086 Hz as an exact fraction.
// Sound: the card's bytes, placed by their machine time relative to the first frame's
// (silence where the card played nothing), resampled to 48 kHz by the exact ratio of
// the card's sample period, so that sound and picture keep in step for any length.
//
// Use: open() before the run (it creates the file and reports an unwritable one),
// frame() and samples() from the CPU thread as the machine makes them, close() at the
// end. frame() and samples() copy what they are given and return at once unless the
// encoder thread is far behind, in which case they wait for it (nothing is dropped).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/frame.h"

namespace host {

class EncoderBackend;

enum class VideoFormat { Y4m, Mp4, Mkv };

// The format a video file name asks for by its extension (.y4m, .mp4, .mkv, any case);
// false with `error` naming the file otherwise.
bool VideoFormatOf(const std::string& path, VideoFormat& format, std::string& error);

struct VideoSize {
  int width = 960;
  int height = 720;
};

class VideoEncoder {
 public:
  VideoEncoder();
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Creates `path` (format from its extension, .mp4 or .mkv) with a video stream of
  // `size` and, when `sound`, an audio stream. `palette`, when given (768 bytes of
  // 8-bit components, kept by the encoder), colours every graphics frame instead of
  // its DAC. False with `error` when the file cannot be made.
  bool open(const std::string& path, VideoSize size, bool sound, const uint8_t* palette, std::string& error);

  void frame(const pc::Frame& frame);
  void samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count);

  // Waits until everything handed over so far is encoded.
  void drain();

  // Encodes what is left, finishes the file and ends the thread; false with `error`
  // when anything failed on the way.
  bool close(std::string& error);

  bool isOpen() const { return backend_ != nullptr; }

 private:
  std::unique_ptr<EncoderBackend> backend_;  // in the encoder module, loaded by open()
};

}  // namespace host
