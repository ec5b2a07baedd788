// recording.cpp -- the video and WAV files of a session.
#include "host/media/recording.h"

namespace host {

// Records a session's frames and sound to files as they arrive. YUV4MPEG2 frames pass through a
// ring of slots to a writer thread that looks up the palette, converts and writes; other video
// formats go straight to the encoder, which also gets the sound. One mutex and one condition
// variable guard the ring's counters, while the pixels are copied and read unlocked. The slots
// must exist before the thread starts, and the thread must be joined before its writer is closed.
VideoThread::VideoThread(Y4mWriter& writer, Palette palette) : writer_(writer), palette_(std::move(palette)) {
  for (auto& slot : slots_) slot = std::make_unique<pc::Frame>();
  thread_ = std::thread([this] { run(); });
}

void VideoThread::push(const pc::Frame& f) {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queued_ < kSlots; });
  // The sum first_ + queued_ keeps its value modulo kSlots when the writer finishes a frame, so
  // this slot stays the right one while the lock is off: 6 + 3 and then 7 + 2 both give slot 1.
  // That holds for a single pushing thread only.
  pc::Frame& slot = *slots_[(first_ + queued_) % kSlots];
  lock.unlock();
  slot = f;  // a free slot: the writer does not look at it until it is counted
  lock.lock();
  ++queued_;
  changed_.notify_all();
}

void VideoThread::finish() {
  if (!thread_.joinable()) return;
  {
    // Without the mutex the writer could test the flag, miss the notification and sleep on, and
    // the join would hang.
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void VideoThread::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return queued_ > 0 || ending_; });
    // Frames still queued are written before ending_ takes effect.
    if (queued_ == 0) return;
    const pc::Frame& f = *slots_[first_];
    lock.unlock();
    writer_.write(f, palette_(f));  // a failure is kept by the writer and told at its close
    lock.lock();
    // The slot is given back only after the write, or push could overwrite the frame being read.
    first_ = (first_ + 1) % kSlots;
    --queued_;
    changed_.notify_all();
  }
}

bool MediaRecorder::open(const RecordingFiles& files, std::string& error) {
  files_ = files;
  open_ = true;
  if (!files_.wav.empty() && !wav_.open(files_.wav, error)) return false;
  if (files_.video.empty()) return true;
  if (files_.format == VideoFormat::Y4m) {
    if (!y4m_.open(files_.video, error)) return false;
    // The callback runs on the writer thread and reads files_, which must not change until that
    // thread ends.
    y4mThread_ = std::make_unique<VideoThread>(y4m_, [this](const pc::Frame& f) { return palette(f); });
    return true;
  }
  return encoder_.open(files_.video, files_.size, files_.soundCard,
                       files_.palette.empty() ? nullptr : files_.palette.data(), error);
}

std::vector<uint8_t> MediaRecorder::rgb(const pc::Frame& f) const { return FrameRgb(f, palette(f)); }

void MediaRecorder::frame(const pc::Frame& f) {
  if (encoder_.isOpen()) {
    encoder_.frame(f);
  } else if (y4mThread_) {
    y4mThread_->push(f);
  }
}

void MediaRecorder::drain() {
  if (y4mThread_) y4mThread_->finish();
  encoder_.drain();
}

void MediaRecorder::samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) {
  if (encoder_.isOpen()) encoder_.samples(time, period, data, count);
  if (wav_.isOpen()) wav_.write(pc::RateHz(period), data, count);  // a failure is told at its close
}

bool MediaRecorder::finish(std::string& error) {
  if (!open_) return true;
  open_ = false;
  bool ok = true;
  std::string e;
  if (y4mThread_) y4mThread_->finish();
  if (!files_.video.empty() && !(encoder_.isOpen() ? encoder_.close(e) : y4m_.close(e))) {
    error += e;
    ok = false;
  }
  if (wav_.isOpen() && !wav_.close(e)) {
    if (!error.empty()) error += "; ";
    error += e;
    ok = false;
  }
  return ok;
}

}  // namespace host
