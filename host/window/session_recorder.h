// session_recorder.h -- the window session's recordings: its keys (--record), what the
// machine made (--video, --wav), and the recording F9 starts and stops.
//
// It stands between the machine and the window's own frame and sound feeds and passes
// everything on to them. All of it runs on the CPU thread, except requestToggle().
//
// F9 writes grotto-NNNN.keys, grotto-NNNN.mp4 (with the sound; .y4m, raw frames, in a
// build without FFmpeg) and grotto-NNNN.wav in the capture folder (--capture-dir, made
// when missing; else the current directory), under the first number none of the three
// has yet. The video
// and the WAV hold what came between the two presses; the key file holds every key of
// the session from its start to the second press, so that `grotto --headless --replay`
// plays the session again to that point.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/media/recording.h"
#include "host/session/keyfile.h"
#include "host/session/options.h"
#include "machine/pc.h"

namespace host {

class SessionRecorder : public pc::FrameSink, public pc::AudioSink {
 public:
  // What the recorder tells the person: a line (without "grotto: "), and whether it
  // tells of a failure. Called on the CPU thread.
  using Say = std::function<void(const std::string& line, bool failure)>;

  // `show` and `play` get every frame and byte as they would without recordings
  // (`play` may be nullptr).
  SessionRecorder(const Options& options, bool soundCard, pc::FrameSink& show, pc::AudioSink* play, Say say);
  ~SessionRecorder() override;

  // Before the run, once the session has made `machine` with this recorder as its frame
  // and sound sink: creates the files of --record, --video and --wav. False with `error`
  // naming a file it cannot make.
  bool start(pc::Machine& machine, std::string& error);
  // Told of every data file the program opens (for the key files' header).
  void fileOpened(const std::string& name, const std::string& path);
  // Every key byte entering the machine, as the session observes it.
  void key(uint8_t byte, pc::Nanos time, uint64_t point);

  void frame(const pc::Frame& f) override;
  void samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) override;

  // Any thread: F9. Acted on at the next frame.
  void requestToggle() { toggle_.store(true, std::memory_order_release); }
  // Any thread: the number of F9's recording in progress (grotto-NNNN), -1 when none is.
  int take() const { return take_.load(std::memory_order_acquire); }

  // After the program ended: the key files get their end, every file is finished.
  // False when any of them failed (said).
  bool finish();

 private:
  struct Take {
    KeyFileWriter keys;
    MediaRecorder media;
  };
  void toggle();
  // Ends the F9 take at `at` and says which files it made ("WHAT: grotto-NNNN.keys, ...").
  void endTake(const Stamp& at, const char* what);
  bool close(Take& take, const char* what);
  Stamp now() const { return Stamp{machine_->clock().now(), machine_->points()}; }

  const Options& options_;
  pc::Machine* machine_ = nullptr;  // from start()
  bool soundCard_;
  pc::FrameSink& show_;
  pc::AudioSink* play_;
  std::vector<DataFileSum> files_;
  std::vector<KeyByte> bytes_;  // every key of the session, for an F9 key file
  Take live_;                   // --record, --video, --wav
  std::unique_ptr<Take> f9_;    // while F9 records
  std::atomic<bool> toggle_{false};
  std::atomic<int> take_{-1};
  Say say_;
  bool failed_ = false;
};

}  // namespace host
