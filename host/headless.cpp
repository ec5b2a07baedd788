// headless.cpp -- the headless host: deterministic runs in virtual time.
#include "host/headless.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>

#include "host/media.h"
#include "host/run.h"
#include "host/script.h"
#include "host/watchdog.h"
#include "machine/pc.h"
#include "platform/system.h"
#include "tools/files/wav.h"
#include "tools/image/png.h"

namespace host {

namespace {

constexpr uint8_t kEscMake = 0x01;
// After Esc the program gets this much machine time to shut down.
constexpr pc::Nanos kShutdownLimit = 60'000'000'000;
constexpr pc::Nanos kEscRepeat = 500'000'000;
// A run whose machine time stands still this long in real time is stopped: the
// program hangs where no machine time passes (nothing in it waits that long).
constexpr std::chrono::seconds kStallLimit{30};

// The rate the program plays its card at.
constexpr uint64_t kProgramSoundRate = 22222;

// The tick running at machine time t: the last whose time is not after t.
uint64_t TickAt(pc::Nanos t) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * pc::Pit::kInputHz / (kTickDivisor * 1'000'000'000ull));
}

// The video file written on a thread of its own, frame by frame in scan-out order: the
// CPU thread only copies each frame into a free slot (and waits while every slot is
// full), so colour conversion and file writes run beside the machine. The file's bytes
// are the same as when written in line.
class VideoThread {
 public:
  using Palette = std::function<const uint8_t*(const pc::Frame&)>;
  VideoThread(Y4mWriter& writer, Palette palette) : writer_(writer), palette_(std::move(palette)) {
    for (auto& slot : slots_) slot = std::make_unique<pc::Frame>();
    thread_ = std::thread([this] { run(); });
  }
  ~VideoThread() { finish(); }

  // A frame after finish() is not written.
  void push(const pc::Frame& f) {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < kSlots; });
    pc::Frame& slot = *slots_[(first_ + queued_) % kSlots];
    lock.unlock();
    slot = f;  // a free slot: the writer does not look at it until it is counted
    lock.lock();
    ++queued_;
    changed_.notify_all();
  }

  // Waits until every frame pushed is written and ends the thread.
  void finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  static constexpr size_t kSlots = 8;

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return queued_ > 0 || ending_; });
      if (queued_ == 0) return;
      const pc::Frame& f = *slots_[first_];
      lock.unlock();
      writer_.write(f, palette_(f));  // a failure is kept by the writer and told at its close
      lock.lock();
      first_ = (first_ + 1) % kSlots;
      --queued_;
      changed_.notify_all();
    }
  }

  Y4mWriter& writer_;
  Palette palette_;
  std::unique_ptr<pc::Frame> slots_[kSlots];
  size_t first_ = 0, queued_ = 0;  // the oldest frame not yet written; frames waiting
  bool ending_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

// Sink of the frames and the card's bytes. Screenshots are taken from the adapter's
// last frame (Vga::lastFrame), which is the frame this sink was handed last.
class Recorder : public pc::FrameSink, public pc::AudioSink {
 public:
  explicit Recorder(const Options& o) : options_(o) {}

  bool start(const std::vector<std::string>& dataPath, std::string& error) {
    if (options_.debugScenePalette) {
      // The palette the program reads: scene1.rgb as the data path finds it.
      platform::DataLookup found = platform::LookUpDataFile(dataPath, "scene1.rgb");
      scenePalette_.assign(768, 0);
      std::ifstream in;
      if (found.result == platform::DataLookup::Result::Found) in.open(found.path, std::ios::binary);
      if (!in || !in.read(reinterpret_cast<char*>(scenePalette_.data()), 768)) {
        // A short or missing palette shows what there is; the program reports the file itself.
        std::fprintf(stderr, "grotto: --debug-scene-palette: cannot read 768 bytes of scene1.rgb\n");
      }
    }
    if (!options_.wav.empty() && !wav_.open(options_.wav, error)) return false;
    if (options_.video.empty()) return true;
    if (!video_.open(options_.video, error)) return false;
    videoThread_ = std::make_unique<VideoThread>(video_, [this](const pc::Frame& f) { return palette(f); });
    return true;
  }

  void frame(const pc::Frame& f) override {
    if (videoThread_) videoThread_->push(f);
  }

  void samples(pc::Nanos, uint32_t rate, const uint8_t* data, size_t count) override {
    wav_.write(rate, data, count);
  }

  bool screenshot(const pc::Frame& f, const std::string& path, std::string& error) {
    std::vector<uint8_t> pixels = rgb(f);
    return image::WritePng(path, pc::Frame::kWidth, pc::Frame::kHeight, 3, pixels.data(), error);
  }

  // Waits until every frame scanned out has been written to the video file.
  void drain() {
    if (videoThread_) videoThread_->finish();
  }

  bool finish(std::string& error) {
    bool ok = true;
    std::string e;
    drain();
    if (!options_.video.empty() && !video_.close(e)) {
      error += e;
      ok = false;
    }
    if (!options_.wav.empty() && !wav_.close(e)) {
      if (!error.empty()) error += "; ";
      error += e;
      ok = false;
    }
    return ok;
  }

 private:
  // The palette a frame is shown through: its own DAC (nullptr) or the scene's.
  const uint8_t* palette(const pc::Frame& f) const {
    return scenePalette_.empty() || f.text ? nullptr : scenePalette_.data();
  }
  std::vector<uint8_t> rgb(const pc::Frame& f) { return FrameRgb(f, palette(f)); }

  const Options& options_;
  std::vector<uint8_t> scenePalette_;
  files::WavWriter wav_;
  Y4mWriter video_;
  std::unique_ptr<VideoThread> videoThread_;  // after video_: ends before it
};

// The most sound a run to `ticks` can record: the run, then the longest shutdown, at
// the program's rate.
uint64_t MostSoundBytes(uint64_t ticks) {
  unsigned __int128 ns = static_cast<unsigned __int128>(TickTime(ticks) + kShutdownLimit);
  return static_cast<uint64_t>((ns * kProgramSoundRate + 999'999'999) / 1'000'000'000);
}

// False with a message when a WAV of a run to `ticks` could pass what the format holds.
bool WavFits(uint64_t ticks, std::string& error) {
  if (MostSoundBytes(ticks) <= files::WavWriter::kMaxDataBytes) return true;
  uint64_t low = 0, high = ticks;  // the last tick that fits, by bisection
  while (low + 1 < high) {
    uint64_t mid = low + (high - low) / 2;
    (MostSoundBytes(mid) <= files::WavWriter::kMaxDataBytes ? low : high) = mid;
  }
  error = "--wav: a run to tick " + std::to_string(ticks) + " and its shutdown can play " +
          std::to_string(MostSoundBytes(ticks)) + " bytes of sound, more than the 4 GiB a WAV file holds; "
          "refused (with --wav, --ticks goes up to " + std::to_string(low) + ")";
  return false;
}

}  // namespace

int RunHeadless(const Options& o, DataFiles& files) {
  std::string error;
  if (!o.wav.empty() && !WavFits(o.ticks, error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }
  pc::Machine::Config config;
  config.soundCard = !o.noSound;
  pc::Machine machine(config);

  Recorder recorder(o);
  if (!recorder.start(files.directories(), error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }
  if (!o.video.empty() || !o.screenshots.empty()) machine.vga().setSink(&recorder);
  if (!o.wav.empty() && machine.dsp()) machine.dsp()->setSink(&recorder);

  Script script(machine.clock());
  pc::KeyboardController& keyboard = machine.keyboard();
  auto send = [&keyboard](std::vector<uint8_t> bytes) {
    return [&keyboard, bytes] {
      for (uint8_t b : bytes) keyboard.enqueue(b);
    };
  };
  for (const KeyPress& p : o.presses) {
    script.at(TickTime(p.tick), send(p.make));
    script.at(TickTime(p.tick + p.duration), send(p.brk));
  }
  size_t shotsTaken = 0;
  bool shotFailed = false;
  for (const Screenshot& s : o.screenshots) {
    script.at(TickTime(s.tick), [&recorder, &machine, &s, &shotsTaken, &shotFailed] {
      std::string e;
      if (!recorder.screenshot(machine.vga().lastFrame(), s.path, e)) {
        std::fprintf(stderr, "grotto: screenshot at tick %llu: %s\n", static_cast<unsigned long long>(s.tick),
                     e.c_str());
        shotFailed = true;
      }
      ++shotsTaken;
    });
  }
  // Esc is pressed and held: the program ends its frame loop and shuts down. A held
  // key repeats its make code (every 500 ms here), so a press that came before the
  // program's keyboard handler was in still reaches it.
  std::function<void()> holdEsc = [&] {
    keyboard.enqueue(kEscMake);
    script.at(machine.clock().now() + kEscRepeat, holdEsc);
  };
  script.at(TickTime(o.ticks), holdEsc);
  script.at(TickTime(o.ticks) + kShutdownLimit, [] {
    throw pc::Stopped{"the program did not shut down within 60 s of machine time after Esc"};
  });

  platform::Attach(files.system(&machine));
  auto started = std::chrono::steady_clock::now();
  int status;
  std::optional<Watchdog> watchdog;
  watchdog.emplace(machine, kStallLimit, [](pc::Nanos time, uint64_t points) {
    // The CPU thread cannot be stopped where it is (in a read, say): end the process.
    std::fflush(stdout);
    std::fprintf(stderr,
                 "grotto: stopped: the machine's time stood still for %lld s of real time at %.6f s (tick %llu, "
                 "interrupt point %llu)\n",
                 static_cast<long long>(kStallLimit.count()), static_cast<double>(time) / 1e9,
                 static_cast<unsigned long long>(TickAt(time)), static_cast<unsigned long long>(points));
    std::_Exit(3);
  });
  try {
    status = RunProgram();
  } catch (const pc::Stopped& s) {
    std::fprintf(stderr, "grotto: stopped: %s\n", s.reason.c_str());
    status = 3;
  } catch (const pc::Fault& f) {
    std::fprintf(stderr, "grotto: machine fault: %s\n", f.what());
    status = 3;
  }
  watchdog.reset();
  platform::Detach();
  if (machine.dsp()) machine.dsp()->update();  // the bytes played since the last block end
  recorder.drain();  // the run's real time includes the video's last frames
  if (o.stats) {
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double virt = static_cast<double>(machine.clock().now()) / 1e9;
    std::fprintf(stderr, "grotto: %.3f s of machine time in %.3f s of real time (%.1f x), %llu frames scanned out\n",
                 virt, real, real > 0 ? virt / real : 0.0,
                 static_cast<unsigned long long>(machine.vga().framesScanned()));
  }

  if (shotsTaken < o.screenshots.size()) {
    std::fprintf(stderr, "grotto: %zu screenshot(s) not taken: the program ended before their tick\n",
                 o.screenshots.size() - shotsTaken);
    shotFailed = true;
  }
  if (!recorder.finish(error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    if (status == 0) status = 2;
  }
  if (shotFailed && status == 0) status = 2;
  return status;
}

}  // namespace host
