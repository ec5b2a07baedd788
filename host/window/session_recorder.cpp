// session_recorder.cpp -- the window session's key, video and sound recordings.
#include "host/window/session_recorder.h"

#include <cstdio>
#include <filesystem>

#include "host/window/capture.h"

namespace host {

namespace {

constexpr int kMaxTakes = 10000;  // grotto-0000 .. grotto-9999

}  // namespace

SessionRecorder::SessionRecorder(const Options& options, bool soundCard, pc::FrameSink& show, pc::AudioSink* play)
    : options_(options), soundCard_(soundCard), show_(show), play_(play) {}

SessionRecorder::~SessionRecorder() = default;

bool SessionRecorder::start(pc::Machine& machine, std::string& error) {
  machine_ = &machine;
  if (!options_.record.empty() && !live_.keys.open(options_.record, GROTTO_VERSION, soundCard_, error)) return false;
  RecordingFiles files;
  files.video = options_.video;
  files.format = options_.videoFormat;
  files.size = options_.videoSize;
  files.wav = options_.wav;
  files.soundCard = soundCard_;
  return live_.media.open(files, error);
}

void SessionRecorder::fileOpened(const std::string& name, const std::string& path) {
  DataFileSum sum;
  std::string error;
  if (!SumFile(path, name, sum, error)) {
    std::fprintf(stderr, "grotto: recording: %s\n", error.c_str());
    return;
  }
  files_.push_back(sum);
  live_.keys.file(sum);
  if (f9_) f9_->keys.file(sum);
}

void SessionRecorder::key(uint8_t byte, pc::Nanos time, uint64_t point) {
  KeyByte b{byte, time, point};
  bytes_.push_back(b);
  live_.keys.byte(b);
  if (f9_) f9_->keys.byte(b);
}

void SessionRecorder::frame(const pc::Frame& f) {
  if (toggle_.exchange(false, std::memory_order_acq_rel)) toggle();
  live_.media.frame(f);
  if (f9_) f9_->media.frame(f);
  show_.frame(f);
}

void SessionRecorder::samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) {
  live_.media.samples(time, period, data, count);
  if (f9_) f9_->media.samples(time, period, data, count);
  if (play_) play_->samples(time, period, data, count);
}

void SessionRecorder::toggle() {
  if (f9_) {
    f9_->keys.end(now());
    std::string name = f9_->keys.path();
    name.resize(name.size() - 5);  // without ".keys"
    if (close(*f9_, "F9")) std::fprintf(stderr, "grotto: recording stopped: %s.keys, .mp4 and .wav\n", name.c_str());
    f9_.reset();
    return;
  }
  std::error_code ec;
  for (int n = 0; n < kMaxTakes; ++n) {
    char base[32];
    std::snprintf(base, sizeof base, "grotto-%04d", n);
    std::string error;
    const std::string b = CapturePath(options_.captureDir, base, error);
    if (b.empty()) {
      std::fprintf(stderr, "grotto: F9: %s\n", error.c_str());
      return;
    }
    if (std::filesystem::exists(b + ".keys", ec) || std::filesystem::exists(b + ".mp4", ec) ||
        std::filesystem::exists(b + ".wav", ec)) {
      continue;
    }
    auto take = std::make_unique<Take>();
    RecordingFiles files;
    files.video = b + ".mp4";
    files.format = VideoFormat::Mp4;
    files.size = options_.videoSize;
    files.wav = b + ".wav";
    files.soundCard = soundCard_;
    if (!take->keys.open(b + ".keys", GROTTO_VERSION, soundCard_, error) || !take->media.open(files, error)) {
      std::fprintf(stderr, "grotto: F9: %s\n", error.c_str());
      take->media.finish(error);
      return;
    }
    for (const DataFileSum& s : files_) take->keys.file(s);
    for (const KeyByte& k : bytes_) take->keys.byte(k);
    f9_ = std::move(take);
    std::fprintf(stderr, "grotto: recording to %s.keys, .mp4 and .wav (F9 stops)\n", b.c_str());
    return;
  }
  std::fprintf(stderr, "grotto: F9: grotto-0000 to grotto-%04d are all taken\n", kMaxTakes - 1);
}

bool SessionRecorder::close(Take& take, const char* what) {
  std::string error;
  bool ok = take.keys.close(error);
  if (!ok) std::fprintf(stderr, "grotto: %s: %s\n", what, error.c_str());
  error.clear();
  if (!take.media.finish(error)) {
    std::fprintf(stderr, "grotto: %s: %s\n", what, error.c_str());
    ok = false;
  }
  if (!ok) failed_ = true;
  return ok;
}

bool SessionRecorder::finish() {
  if (machine_->dsp()) machine_->dsp()->update();  // the bytes played since the last block end
  Stamp end = now();
  if (f9_) {
    f9_->keys.end(end);
    std::string name = f9_->keys.path();
    if (close(*f9_, "F9")) std::fprintf(stderr, "grotto: recording stopped at the end: %s\n", name.c_str());
    f9_.reset();
  }
  live_.keys.end(end);
  close(live_, "recording");
  return !failed_;
}

}  // namespace host
