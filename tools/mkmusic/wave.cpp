// wave.cpp -- WAV instruments: read with libsndfile, resampled with libsamplerate.
#include "tools/mkmusic/wave.h"

#if GROTTO_WAV_INSTRUMENTS
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tools/mkmusic/synth.h"
#endif

namespace mkmusic {

#if GROTTO_WAV_INSTRUMENTS

// Works in one pass: check the file's header, mix to mono, settle the loop in source frames,
// resample, then scale the loop by the same ratio. `out` is first written after the last check
// that can fail, so on false the caller's instrument is unchanged.
bool LoadWave(const ScoreInstrument& in, const std::string& folder, Instrument& out, std::string& error) {
  std::filesystem::path path = in.wavPath;
  if (path.is_relative() && !folder.empty()) path = std::filesystem::path(folder) / path;
  const std::string name = path.string();
  // The error_code overloads report a filesystem failure as false instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = name + ": " + (std::filesystem::exists(path, ec) ? "not a regular file" : "no such file");
    return false;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
  if (!file) {
    // With no handle to ask, sf_strerror(nullptr) gives the reason the last open failed.
    error = name + ": " + sf_strerror(nullptr);
    return false;
  }
  // Closes the file on each return below; it must stay open past the frame read, since the loop
  // lookup still queries it.
  struct Closer {
    SNDFILE* f;
    ~Closer() { sf_close(f); }
  } closer{file};
  const int type = info.format & SF_FORMAT_TYPEMASK, subtype = info.format & SF_FORMAT_SUBMASK;
  if (type != SF_FORMAT_WAV) {
    error = name + ": not a WAV file; expected a RIFF WAVE file";
    return false;
  }
  if (subtype != SF_FORMAT_PCM_U8 && subtype != SF_FORMAT_PCM_S8 && subtype != SF_FORMAT_PCM_16) {
    error = name + ": not 8- or 16-bit PCM; expected 8- or 16-bit PCM samples";
    return false;
  }
  if (info.channels < 1 || info.channels > 2) {
    error = name + ": " + std::to_string(info.channels) + " channels; expected mono or stereo";
    return false;
  }
  if (info.frames < 1 || info.samplerate < 1) {
    error = name + ": holds no sound";
    return false;
  }
  // Output bytes per source frame: a home rate of 22050 and a 44100 Hz file give 0.5, halving the
  // length.
  const double rate = NoteByteRate(in.home), ratio = rate / info.samplerate;
  // libsamplerate changes a rate by at most 256 times either way.
  constexpr double kMaxRatio = 256;
  if (ratio > kMaxRatio || ratio < 1 / kMaxRatio) {
    error = name + ": recorded at " + std::to_string(info.samplerate) + " Hz; its home note plays " +
            std::to_string(std::lround(rate)) + " bytes a second, which can be made from " +
            std::to_string(static_cast<long>(std::ceil(rate / kMaxRatio))) + " to " +
            std::to_string(static_cast<long>(std::floor(rate * kMaxRatio))) + " Hz (a file at a rate in that range)";
    return false;
  }
  // Tested before the buffers are allocated. The guard bytes and a loop's lead-in byte come on top
  // of this limit.
  if (static_cast<double>(info.frames) * ratio > kMaxWaveBytes) {
    error = name + ": becomes " + std::to_string(std::llround(info.frames * ratio)) + " bytes at its home note; expected at most " +
            std::to_string(kMaxWaveBytes) + " (a shorter sound or a lower base note)";
    return false;
  }
  // libsndfile interleaves the channels, so frame i starts at i * channels; sf_readf_float counts
  // frames, not single values.
  std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
  if (sf_readf_float(file, frames.data(), info.frames) != info.frames) {
    error = name + ": the file ends before its last frame";
    return false;
  }
  std::vector<float> mono(static_cast<size_t>(info.frames));
  for (size_t i = 0; i < mono.size(); ++i) {
    float sum = 0;
    for (int c = 0; c < info.channels; ++c) sum += frames[i * info.channels + c];
    // Averaging rather than summing keeps the mix in range: 0.5 and -0.25 give 0.125.
    mono[i] = sum / static_cast<float>(info.channels);
  }

  long loopStart = in.loopStart, loopEnd = in.loopEnd;
  // A negative start means the score gives no loop. If the file has none either, it stays negative
  // and selects the unlooped path below.
  if (loopStart < 0) {
    SF_INSTRUMENT instrument{};
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE && instrument.loop_count > 0 &&
        instrument.loops[0].mode != SF_LOOP_NONE) {
      loopStart = instrument.loops[0].start;
      loopEnd = instrument.loops[0].end;
    }
  }
  // The end is exclusive, so 0..100 is valid in a file of 100 frames.
  if (loopStart >= 0 && (loopEnd > info.frames || loopEnd <= loopStart)) {
    error = name + ": the loop " + std::to_string(loopStart) + ".." + std::to_string(loopEnd) + " lies outside its " +
            std::to_string(info.frames) + " frames; expected START < END <= the number of frames";
    return false;
  }

  // To the home note's byte rate.
  std::vector<float> resampled(static_cast<size_t>(std::ceil(mono.size() * ratio)) + 16);
  SRC_DATA data{};
  data.data_in = mono.data();
  // output_frames is the buffer's capacity; output_frames_gen, read after the call, is the count
  // really produced.
  data.input_frames = static_cast<long>(mono.size());
  data.data_out = resampled.data();
  data.output_frames = static_cast<long>(resampled.size());
  data.src_ratio = ratio;
  if (int e = src_simple(&data, SRC_SINC_BEST_QUALITY, 1)) {
    error = name + ": cannot resample: " + src_strerror(e);
    return false;
  }
  resampled.resize(static_cast<size_t>(data.output_frames_gen));
  std::vector<uint8_t> bytes(resampled.size());
  // Maps -1 to 1, 0 to 128 and 1 to 255. The clamp matters because the sinc filter can overshoot
  // full scale.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::clamp(std::lround(128.0 + 127.0 * resampled[i]), 0L, 255L));
  // Keeps bytes.size() - 1 below from wrapping round when a very short sound resamples to nothing.
  if (bytes.empty()) bytes.push_back(128);

  out = Instrument{};
  out.name = in.name.substr(0, kPitchTagAt - 1);
  if (in.pitched) out.homeNote = static_cast<uint8_t>(in.home), out.baseKey = static_cast<uint8_t>(in.home + in.transpose);
  if (loopStart < 0) {
    out.sample = std::move(bytes);
    // Taken before the guard bytes are appended, so they lie past the end.
    out.sampleEnd = static_cast<uint32_t>(out.sample.size());
    out.sample.insert(out.sample.end(), kGuardBytes, kSilenceByte);
    return true;
  }
  size_t start = std::min(bytes.size() - 1, static_cast<size_t>(std::llround(loopStart * ratio)));
  // At least one byte stays in the loop: frames 100..101 at ratio 0.25 both round to 25, and the
  // end becomes 26.
  size_t end = std::clamp<size_t>(static_cast<size_t>(std::llround(loopEnd * ratio)), start + 1, bytes.size());
  bytes.resize(end);
  // Rounding can also bring a later start here, such as frame 1 at ratio 0.25. Both ends shift, so
  // the loop covers the same bytes.
  if (start == 0) {  // loopStart 0 would mean "no loop": one byte leads into the loop
    bytes.insert(bytes.begin(), bytes.front());
    ++start, ++end;
  }
  out.loopStart = static_cast<uint32_t>(start);
  out.sampleEnd = static_cast<uint32_t>(end);
  // The modulo repeats a loop shorter than the guard: 10..13 supplies bytes 10, 11, 12, 10 and so
  // on.
  for (uint32_t g = 0; g < kGuardBytes; ++g) bytes.push_back(bytes[start + g % (end - start)]);
  out.sample = std::move(bytes);
  return true;
}

#else

// A build without libsndfile and libsamplerate reads no WAV instruments.
bool LoadWave(const ScoreInstrument& in, const std::string&, Instrument&, std::string& error) {
  // Shows the path as the score wrote it, not joined to the folder.
  error = in.wavPath + ": this grotto-mkmusic was built without libsndfile and libsamplerate, which WAV "
          "instruments need (the libsndfile1-dev and libsamplerate0-dev packages)";
  return false;
}

#endif

}  // namespace mkmusic
