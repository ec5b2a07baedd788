// recording.cpp -- the video and WAV files of a session.
#include "host/recording.h"

namespace host {

// Records a session, with video written frame by frame and the WAV's bytes held in memory until
// finish. Either the encoder or the YUV4MPEG2 writer takes the video, and frames for the latter
// are converted on the calling thread. The WAV's path is not touched before finish.
bool MediaRecorder::open(const RecordingFiles& files, std::string& error) {
  files_ = files;
  open_ = true;
  if (files_.video.empty()) return true;
  if (files_.format == VideoFormat::Y4m) return y4m_.open(files_.video, error);
  return encoder_.open(files_.video, files_.size, files_.soundCard,
                       files_.palette.empty() ? nullptr : files_.palette.data(), error);
}

std::vector<uint8_t> MediaRecorder::rgb(const pc::Frame& f) const {
  // Text frames keep their own colours even when a replacement palette is set.
  return FrameRgb(f, files_.palette.empty() || f.text ? nullptr : files_.palette.data());
}

void MediaRecorder::frame(const pc::Frame& f) {
  if (encoder_.isOpen()) {
    encoder_.frame(f);
  } else if (!files_.video.empty()) {
    y4m_.write(rgb(f));
  }
}

void MediaRecorder::samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) {
  if (encoder_.isOpen()) encoder_.samples(time, period, data, count);
  if (files_.wav.empty()) return;
  // The WAV has one rate, that of the last call, or the initial value if no call came.
  rateHz_ = pc::RateHz(period);
  audio_.insert(audio_.end(), data, data + count);
}

bool MediaRecorder::finish(std::string& error) {
  // A second finish returns true and writes nothing.
  if (!open_) return true;
  open_ = false;
  bool ok = true;
  std::string e;
  if (!files_.video.empty() && !(encoder_.isOpen() ? encoder_.close(e) : y4m_.close(e))) {
    error += e;
    ok = false;
  }
  // The WAV is still written when the video failed, and both messages are joined by "; ".
  if (!files_.wav.empty() && !WriteWav(files_.wav, rateHz_, audio_, e)) {
    if (!error.empty()) error += "; ";
    error += e;
    ok = false;
  }
  audio_.clear();
  return ok;
}

}  // namespace host
