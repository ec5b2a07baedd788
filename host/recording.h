// recording.h -- what the machine makes, kept in files as it comes: every frame as a
// video (YUV4MPEG2, or H.264 with the sound in an MP4 or Matroska file) and every byte
// the card plays as a WAV. The same for the headless and the window host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/encoder.h"
#include "host/media.h"
#include "machine/frame.h"

namespace host {

struct RecordingFiles {
  std::string video;                           // empty: no video
  VideoFormat format = VideoFormat::Y4m;
  VideoSize size;                              // mp4 and mkv
  std::string wav;                             // empty: no WAV
  bool soundCard = true;                       // whether the machine has one (the video's sound track)
  std::vector<uint8_t> palette;                // 768 bytes: colours every graphics frame instead of its DAC
};

// Call frame() and samples() from the CPU thread, as the machine's sinks do.
class MediaRecorder : public pc::FrameSink, public pc::AudioSink {
 public:
  // Creates the files; false with `error` (naming the file) when one cannot be made.
  bool open(const RecordingFiles& files, std::string& error);
  bool wantsFrames() const { return !files_.video.empty(); }
  bool wantsSound() const { return !files_.wav.empty() || encoder_.isOpen(); }

  void frame(const pc::Frame& f) override;
  void samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) override;

  // Finishes every file; false with `error` naming those that failed.
  bool finish(std::string& error);

  // The colours of a frame as this recording shows them.
  std::vector<uint8_t> rgb(const pc::Frame& f) const;

 private:
  RecordingFiles files_;
  Y4mWriter y4m_;
  VideoEncoder encoder_;
  std::vector<uint8_t> audio_;
  uint32_t rateHz_ = 22222;
  bool open_ = false;
};

}  // namespace host
