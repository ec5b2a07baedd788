// session_recorder.cpp -- the window session's key, video and sound recordings.
#include "host/window/session_recorder.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "host/window/capture.h"

namespace host {

namespace {

constexpr int kMaxTakes = 10000;  // grotto-0000 .. grotto-9999
// F9's video: H.264 with the sound, or raw frames in a build without the encoder.
constexpr const char* kTakeVideo = kVideoEncoderBuilt ? ".mp4" : ".y4m";
constexpr VideoFormat kTakeFormat = kVideoEncoderBuilt ? VideoFormat::Mp4 : VideoFormat::Y4m;

}  // namespace

// `options`, `show` and `play` are kept by reference or pointer, so they must outlive the
// recorder.
SessionRecorder::SessionRecorder(const Options& options, bool soundCard, pc::FrameSink& show, pc::AudioSink* play,
                                 Say say)
    : options_(options), soundCard_(soundCard), show_(show), play_(play), say_(std::move(say)) {}

SessionRecorder::~SessionRecorder() = default;

// Remembers the machine first, as now() and finish() read its clock through machine_. The key file
// is opened only when --record names one, while the media recorder is handed its paths even when
// they are empty.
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

// The sum is kept in files_ as well as written, so that a take begun later can still list the
// file. One that cannot be summed is reported and left out of the key files; the session goes on.
void SessionRecorder::fileOpened(const std::string& name, const std::string& path) {
  DataFileSum sum;
  std::string error;
  if (!SumFile(path, name, sum, error)) {
    say_("recording: " + error, true);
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
  // The exchange clears the request as it reads it, so two presses between frames count as one.
  // Toggling before the frame is passed on makes this frame the first of a new take, or leaves it
  // out of one just ended.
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
    endTake(now(), "recording stopped");
    return;
  }
  std::error_code ec;
  // The search starts at 0 for each take, and one leftover file is enough to skip a number: with
  // only grotto-0000.wav present, the take becomes grotto-0001.
  for (int n = 0; n < kMaxTakes; ++n) {
    char base[32];
    std::snprintf(base, sizeof base, "grotto-%04d", n);
    std::string error;
    const std::string b = CapturePath(options_.captureDir, base, error);
    if (b.empty()) {
      say_("F9: " + error, true);
      return;
    }
    if (std::filesystem::exists(b + ".keys", ec) || std::filesystem::exists(b + kTakeVideo, ec) ||
        std::filesystem::exists(b + ".wav", ec)) {
      continue;
    }
    auto take = std::make_unique<Take>();
    RecordingFiles files;
    files.video = b + kTakeVideo;
    files.format = kTakeFormat;
    files.size = options_.videoSize;
    files.wav = b + ".wav";
    files.soundCard = soundCard_;
    if (!take->keys.open(b + ".keys", GROTTO_VERSION, soundCard_, error) || !take->media.open(files, error)) {
      say_("F9: " + error, true);
      take->media.finish(error);
      return;
    }
    // Catches the new key file up with the session so far. As f9_ is set only afterwards, on the
    // same thread, later files and keys reach it once each, through fileOpened() and key().
    for (const DataFileSum& s : files_) take->keys.file(s);
    for (const KeyByte& k : bytes_) take->keys.byte(k);
    f9_ = std::move(take);
    take_.store(n, std::memory_order_release);
    say_("recording to " + b + ".keys, " + kTakeVideo + " and .wav (F9 stops)", false);
    return;
  }
  say_("F9: grotto-0000 to grotto-" + std::to_string(kMaxTakes - 1) + " are all taken", true);
}

void SessionRecorder::endTake(const Stamp& at, const char* what) {
  f9_->keys.end(at);
  std::string name = f9_->keys.path();
  name.resize(name.size() - 5);  // without ".keys"
  // close() has already told of any failure, so this line is said only on success; the take is
  // dropped either way.
  if (close(*f9_, "F9")) say_(std::string(what) + ": " + name + ".keys, " + kTakeVideo + " and .wav", false);
  f9_.reset();
  take_.store(-1, std::memory_order_release);
}

// Finishes the media even when the key file fails, so both get closed and both errors are told.
// failed_ stays set, which makes finish() return false for a take that failed earlier too.
bool SessionRecorder::close(Take& take, const char* what) {
  std::string error;
  bool ok = take.keys.close(error);
  if (!ok) say_(std::string(what) + ": " + error, true);
  error.clear();
  if (!take.media.finish(error)) {
    say_(std::string(what) + ": " + error, true);
    ok = false;
  }
  if (!ok) failed_ = true;
  return ok;
}

bool SessionRecorder::finish() {
  if (machine_->dsp()) machine_->dsp()->update();  // the bytes played since the last block end
  // One stamp, taken after the sound is brought up to date, ends both the F9 take and the
  // session's own key file.
  Stamp end = now();
  if (f9_) endTake(end, "recording stopped at the end");
  live_.keys.end(end);
  close(live_, "recording");
  return !failed_;
}

}  // namespace host
