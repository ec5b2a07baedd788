// headless.cpp -- the headless host: deterministic runs in virtual time.
#include "host/headless/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "host/media/recording.h"
#include "host/media/scale.h"
#include "host/session/keyfile.h"
#include "host/session/program_facts.h"
#include "host/session/session.h"
#include "host/session/watchdog.h"
#include "lib/files/wav.h"
#include "lib/image/png.h"
#include "machine/pc.h"
#include "platform/system.h"

namespace host {

namespace {

// A run whose machine time stands still this long in real time is stopped: the
// program hangs where no machine time passes (nothing in it waits that long).
constexpr std::chrono::seconds kStallLimit{30};

// Sink of the frames and the card's bytes: the recordings, and the screenshots, taken
// from the frames as they come (the frame shown at tick T is the last one scanned out
// at or before it), so that taking them adds nothing to the machine's run.
class Recorder : public pc::FrameSink, public pc::AudioSink {
 public:
  explicit Recorder(const Options& o) : options_(o), shown_(std::make_unique<pc::Frame>()) {
    shown_->text = true;  // before the first frame: a black screen
    for (size_t i = 0; i < o.screenshots.size(); ++i) shots_.push_back(i);
    std::stable_sort(shots_.begin(), shots_.end(),
                     [&](size_t a, size_t b) { return o.screenshots[a].tick < o.screenshots[b].tick; });
  }

  bool start(const std::vector<std::string>& dataPath, bool soundCard, std::string& error) {
    RecordingFiles files;
    if (options_.debugScenePalette) {
      // The palette the program reads: scene1.rgb as the data path finds it.
      platform::DataLookup found = platform::LookUpDataFile(dataPath, "scene1.rgb");
      files.palette.assign(768, 0);
      std::ifstream in;
      if (found.result == platform::DataLookup::Result::Found) in.open(found.path, std::ios::binary);
      if (!in || !in.read(reinterpret_cast<char*>(files.palette.data()), 768)) {
        // A short or missing palette shows what there is; the program reports the file itself.
        std::fprintf(stderr, "grotto: --debug-scene-palette: cannot read 768 bytes of scene1.rgb\n");
      }
    }
    files.video = options_.video;
    files.format = options_.videoFormat;
    files.size = options_.videoSize;
    files.wav = options_.wav;
    files.soundCard = soundCard;
    return media_.open(files, error);
  }

  bool wantsFrames() const { return media_.wantsFrames() || !shots_.empty(); }
  // Waits until every frame and byte handed over so far is encoded or written.
  void drain() { media_.drain(); }
  bool wantsSound() const { return media_.wantsSound(); }

  void frame(const pc::Frame& f) override {
    media_.frame(f);
    while (next_ < shots_.size() && TickTime(options_.screenshots[shots_[next_]].tick) < f.time) take(*shown_);
    if (next_ < shots_.size()) *shown_ = f;
  }

  void samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) override {
    media_.samples(time, period, data, count);
  }

  // At the end of the run (machine time `now`): the screenshots due by then.
  bool finish(pc::Nanos now, std::string& error) {
    while (next_ < shots_.size() && TickTime(options_.screenshots[shots_[next_]].tick) <= now) take(*shown_);
    if (next_ < shots_.size()) {
      std::fprintf(stderr, "grotto: %zu screenshot(s) not taken: the program ended before their tick\n",
                   shots_.size() - next_);
      shotFailed_ = true;
    }
    return media_.finish(error) && !shotFailed_;
  }

 private:
  void take(const pc::Frame& f) {
    const Screenshot& s = options_.screenshots[shots_[next_++]];
    std::vector<uint8_t> pixels = media_.rgb(f);
    int w = pc::Frame::kWidth, h = pc::Frame::kHeight;
    if (options_.screenshotWidth != 0) {
      w = options_.screenshotWidth;
      h = options_.screenshotHeight;
      pixels = ScaleTo43(pixels, w, h);
    }
    std::string e;
    if (!image::WritePng(s.path, w, h, 3, pixels.data(), e)) {
      std::fprintf(stderr, "grotto: screenshot at tick %llu: %s\n", static_cast<unsigned long long>(s.tick),
                   e.c_str());
      shotFailed_ = true;
    }
  }

  const Options& options_;
  MediaRecorder media_;
  std::vector<size_t> shots_;  // indices into options_.screenshots, by tick
  size_t next_ = 0;            // the next screenshot to take
  std::unique_ptr<pc::Frame> shown_;  // the frame shown now
  bool shotFailed_ = false;
};

// The most sound a run to `ticks` can record: the run, then the longest shutdown, at
// the program's rate.
uint64_t MostSoundBytes(uint64_t ticks) {
  unsigned __int128 ns = static_cast<unsigned __int128>(TickTime(ticks) + Session::kShutdownLimit);
  return static_cast<uint64_t>((ns * kCardRateHz + 999'999'999) / 1'000'000'000);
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
  // A key file: the recording to replay, or a script.
  KeyFile keys;
  std::string error;
  const std::string& keyPath = !o.replay.empty() ? o.replay : o.keys;
  if (!keyPath.empty() && !ReadKeyFile(keyPath, keys, error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }
  if (!keys.version.empty() && keys.version != GROTTO_VERSION) {
    std::fprintf(stderr, "grotto: %s was recorded by grotto %s, this is %s: the replay may differ\n",
                 keyPath.c_str(), keys.version.c_str(), GROTTO_VERSION);
  }
  bool soundCard = !o.noSound;
  if (keys.soundCard) {
    if (o.noSound && *keys.soundCard) {
      std::fprintf(stderr, "grotto: --no-sound: %s was recorded with a sound card, and a replay has what the recording had\n",
                   keyPath.c_str());
      return 2;
    }
    soundCard = *keys.soundCard;
  }

  // The end: --ticks; else where a key file says its session ended (a second later, so
  // that a program that ended there ends by itself) or, for a recording cut short, a
  // second after its last byte; else the default number of ticks.
  pc::Nanos end = TickTime(o.ticks);
  if (!o.ticksGiven && keys.end) {
    end = keys.end->time + 1'000'000'000;
  } else if (!o.ticksGiven && !o.replay.empty() && !keys.bytes.empty()) {
    end = keys.bytes.back().time + 1'000'000'000;
  }
  // A WAV of the run and its shutdown must fit the format's 4 GiB.
  if (!o.wav.empty() && !WavFits(end == TickTime(o.ticks) ? o.ticks : TickAt(end) + 1, error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }

  Recorder recorder(o);
  if (!recorder.start(files.directories(), soundCard, error)) {
    std::fprintf(stderr, "grotto: %s\n", error.c_str());
    return 2;
  }
  Session::Setup setup;
  setup.soundCard = soundCard;
  if (recorder.wantsFrames()) setup.frames = &recorder;
  if (recorder.wantsSound()) setup.sound = &recorder;
  Session session(setup);
  pc::Machine& machine = session.machine();
  std::vector<KeyPress> presses = o.presses;
  presses.insert(presses.end(), keys.presses.begin(), keys.presses.end());
  for (const KeyPress& p : presses) {
    session.keysAt(TickTime(p.tick), p.make);
    session.keysAt(TickTime(p.tick + p.duration), p.brk);
  }
  // Recorded bytes enter at their interrupt points, as they did.
  for (const KeyByte& b : keys.bytes) session.replay(b.value, b.time, b.point);
  session.endAt(end);

  if (!keys.files.empty()) {
    files.onOpened = [&keys](const std::string& name, const std::string& path) {
      DataFileSum sum;
      std::string e;
      if (!SumFile(path, name, sum, e)) return;
      std::string warning = DataFileMismatch(keys, sum);
      if (!warning.empty()) std::fprintf(stderr, "grotto: %s\n", warning.c_str());
    };
  }
  auto started = std::chrono::steady_clock::now();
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
  int status = session.run(files.system(&machine));
  watchdog.reset();
  if (machine.dsp()) machine.dsp()->update();  // the bytes played since the last block end
  recorder.drain();  // the run's real time includes the video's last frames
  if (o.stats) {
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double virt = static_cast<double>(machine.clock().now()) / 1e9;
    std::fprintf(stderr, "grotto: %.3f s of machine time in %.3f s of real time (%.1f x), %llu frames scanned out\n",
                 virt, real, real > 0 ? virt / real : 0.0,
                 static_cast<unsigned long long>(machine.vga().framesScanned()));
  }
  if (!recorder.finish(machine.clock().now(), error)) {
    if (!error.empty()) std::fprintf(stderr, "grotto: %s\n", error.c_str());
    if (status == 0) status = 2;
  }
  return status;
}

}  // namespace host
