// recording.h -- what the machine makes, kept in files as it comes: every frame as a
// video (YUV4MPEG2, or H.264 with the sound in an MP4 or Matroska file) and every byte
// the card plays as a WAV. The same for the headless and the window host.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/media/encoder.h"
#include "host/media/media.h"
#include "lib/files/wav.h"
#include "machine/frame.h"

namespace host {

// The YUV4MPEG2 file written on a thread of its own, frame by frame in scan-out order:
// the CPU thread only copies each frame into a free slot (and waits while every slot is
// full), so colour conversion and file writes run beside the machine. The file's bytes
// are the same as when written in line.
class VideoThread {
 public:
  using Palette = std::function<const uint8_t*(const pc::Frame&)>;
  VideoThread(Y4mWriter& writer, Palette palette);
  ~VideoThread() { finish(); }

  // A frame after finish() is not written.
  void push(const pc::Frame& f);
  // Waits until every frame pushed is written and ends the thread.
  void finish();

 private:
  static constexpr size_t kSlots = 8;
  void run();

  Y4mWriter& writer_;
  Palette palette_;
  std::unique_ptr<pc::Frame> slots_[kSlots];
  size_t first_ = 0, queued_ = 0;  // the oldest frame not yet written; frames waiting
  bool ending_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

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

  // Waits until every frame and byte handed over is encoded or written.
  void drain();
  // Finishes every file; false with `error` naming those that failed.
  bool finish(std::string& error);

  // The colours of a frame as this recording shows them.
  std::vector<uint8_t> rgb(const pc::Frame& f) const;

 private:
  const uint8_t* palette(const pc::Frame& f) const {
    return files_.palette.empty() || f.text ? nullptr : files_.palette.data();
  }

  RecordingFiles files_;
  Y4mWriter y4m_;
  std::unique_ptr<VideoThread> y4mThread_;  // after y4m_: ends before it
  VideoEncoder encoder_;
  files::WavWriter wav_;
  bool open_ = false;
};

}  // namespace host
