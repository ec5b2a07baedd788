// render.cpp -- plays a module the way the program's sound system does: each block the
// sequencer may start notes and effects, the voices are mixed through the volume rows,
// the sum is turned into bytes, and then slides and vibrato phases move on.
#include "tools/mkmusic/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

namespace mkmusic {
namespace {

constexpr int kVoices = 32;  // the music's voices; voice t plays track t

struct Voice {
  bool active = false;
  const Instrument* instrument = nullptr;
  uint32_t position = 0;
  uint16_t fraction = 0;
  int64_t step = 0;  // 16.16
  uint32_t advance = 0;
  int32_t volume = 0;  // 8.8; the level is the high byte
  uint8_t note = 0;
  uint8_t effect = 0, depth = 0, speed = 0;
  uint16_t phase = 0;
  uint8_t pitchSlide = 0;  // 0 none, 1 rising, 2 falling
  int64_t pitchTarget = 0, pitchDelta = 0;
  uint8_t pitchTargetNote = 0;
  uint8_t volumeSlide = 0;
  int32_t volumeTarget = 0;
  int16_t volumeDelta = 0;
};

std::array<int8_t, 256> MakeSine() {
  std::array<int8_t, 256> table{};
  // As a float the constant lies slightly above 2 pi / 256, so entry 64 comes out just under 128
  // and truncates to 127; an exact 1.0 from the sine would give 128, which int8_t cannot hold.
  const float c = static_cast<float>(2.0 * 3.14159265358979323846 / 256.0);
  for (int j = 0; j < 256; ++j) table[j] = static_cast<int8_t>(std::trunc(128.0 * std::sin(j * static_cast<double>(c))));
  return table;
}

// Whole bytes that a block of 370 samples reads at this step: 65842 * 370 >> 16 = 371. Mix uses it
// to see whether a voice can reach its sample's end in this block.
uint32_t AdvanceOf(int64_t step) { return static_cast<uint32_t>((static_cast<uint32_t>(step) * 370u) >> 16); }

class Player {
 public:
  explicit Player(const Module& m) : module_(m), sine_(MakeSine()) {}

  // The order matters: Tick may change a voice's step before `advance` is taken from it, and Slide
  // runs after the mixing, so a new note sounds for one block at its starting pitch and volume.
  void Block(uint8_t* out, RenderStats& stats) {
    Tick();
    for (Voice& v : voices_) v.advance = AdvanceOf(v.step);
    std::array<int32_t, kBlockSamples> mix{};
    int playing = 0;
    for (int v = kVoices - 1; v >= 0; --v)
      if (voices_[v].active) Mix(voices_[v], mix), ++playing;
    stats.maxVoices = std::max(stats.maxVoices, playing);
    for (int i = 0; i < kBlockSamples; ++i) {
      int32_t s = mix[i] >> 2;
      if (s < -128 || s > 127) ++stats.wrapped;
      stats.peak = std::max(stats.peak, std::abs(s));
      // A sum past the range wraps instead of clipping: s = 130 becomes 258 & 0xFF = 2, a jump
      // from top to bottom.
      out[i] = static_cast<uint8_t>((s + 128) & 0xFF);
    }
    Slide();
  }

 private:
  // With kStartSpeed 5 the first four calls return and the fifth plays row 0. A track waits at its
  // next event until currentRow_ equals that event's row, so a second event on the same row, or
  // one out of order, would stall the track.
  void Tick() {
    if (++rowTicks_ < speed_) return;
    for (int t = 0; t < kTracks; ++t) {
      const std::vector<Event>& track = module_.tracks[t];
      if (next_[t] >= track.size()) continue;
      const Event& e = track[next_[t]];
      if (e.row != currentRow_) continue;
      // Start clears the voice's effect and slides, so it must run before the same event's effect
      // is set.
      if (t < kVoices && e.note) Start(voices_[t], e.instrument, e.note, e.volume);
      if (e.effect == kSetSpeed) speed_ = e.param1;
      else if (e.effect && t < kVoices) SetEffect(voices_[t], e.effect, e.param1, e.param2);
      ++next_[t];
    }
    rowTicks_ = 0;
    ++currentRow_;
  }

  void Start(Voice& v, int instrument, int note, int level) {
    int64_t s = NoteStep(std::min(note, kNotes - 1));
    v.instrument = &module_.instruments[instrument & 0x7F];
    v.advance = AdvanceOf(s);
    v.position = 0, v.fraction = 0;
    v.step = s;
    v.note = static_cast<uint8_t>(note);
    // v.phase is left alone, so a vibrato on the new note begins where the phase stands.
    v.effect = v.depth = v.speed = 0;
    v.pitchSlide = v.volumeSlide = 0;
    v.volume = std::min(level, kMaxVolume) * 256;
    v.active = true;
  }

  void SetEffect(Voice& v, int effect, uint8_t a, uint8_t b) {
    if (effect == kVolumeSlide) {
      if (!b) return;
      v.volumeTarget = std::min<int>(a, kMaxVolume) * 256;
      // Integer division drops the remainder: from level 20 to 0 over 3 blocks is -5120 / 3 =
      // -1706, which leaves 2 after three blocks, and the fourth ends the slide.
      v.volumeDelta = static_cast<int16_t>((v.volumeTarget - v.volume) / b);
      v.volumeSlide = v.volumeDelta > 0 ? 1 : 2;
    } else if (effect == kPitchSlide) {
      if (!b) return;
      // Counts from v.note, which changes when a note starts or a slide arrives, while pitchDelta
      // starts from the present step; a slide begun during another therefore aims from the earlier
      // note.
      int target = std::clamp(v.note + static_cast<int8_t>(a), 0, kNotes - 1);
      int64_t goal = NoteStep(target);
      v.pitchDelta = (goal - v.step) / b;
      v.pitchTarget = goal;
      v.pitchTargetNote = static_cast<uint8_t>(target);
      v.pitchSlide = v.pitchDelta > 0 ? 1 : 2;
    } else {
      v.effect = static_cast<uint8_t>(effect & 0x0F), v.depth = a, v.speed = b;
    }
  }

  // Bends the step for this block alone; v.step stays put, so vibrato does not add up. A speed of
  // 16 moves the phase by 1024 a block, four sine entries, and one cycle lasts 64 blocks.
  int64_t Modulated(const Voice& v, int64_t step) const {
    int p = v.phase >> 8;
    if (v.effect == kVibrato) return step + sine_[p] * v.depth;
    if (v.effect == kFineVibrato)
      return step + (static_cast<int16_t>(sine_[p] * static_cast<int8_t>(v.depth)) >> 4);
    return step;
  }

  // Mixes `count` samples from accumulator `from` at the working step `step`.
  void Pass(Voice& v, std::array<int32_t, kBlockSamples>& mix, int from, int count, int64_t step) {
    const std::vector<uint8_t>& bytes = v.instrument->sample;
    const int level = v.volume >> 8;
    const uint32_t whole = static_cast<uint32_t>(step >> 16);
    const uint16_t part = static_cast<uint16_t>(step & 0xFFFF);
    for (int i = 0; i < count; ++i) {
      // sampleEnd is not tied to the sample's size, so positions beyond the data read as 128,
      // silence.
      int b = v.position < bytes.size() ? bytes[v.position] : 128;
      mix[from + i] += ((b - 128) * level) >> 6;
      uint32_t sum = uint32_t{v.fraction} + part;
      v.fraction = static_cast<uint16_t>(sum);
      v.position += whole + (sum >> 16);
    }
  }

  void Mix(Voice& v, std::array<int32_t, kBlockSamples>& mix) {
    const uint32_t end = v.instrument->sampleEnd;
    int count = kBlockSamples;
    bool meetsEnd = int64_t{v.position} >= int64_t{end} - v.advance;
    if (meetsEnd) {
      // A position past the end (a vibrato can carry it there) meets the end at once.
      count = v.position >= end || v.step <= 0 ? 0
                                               : static_cast<int>(std::min<uint64_t>(
                                                     kBlockSamples, (uint64_t{end - v.position} << 16) / static_cast<uint64_t>(v.step)));
    }
    // `count` was worked out from v.step, so a run up to the end must use that same step: 100
    // bytes at step 131072 are 50 samples.
    Pass(v, mix, 0, count, meetsEnd ? v.step : Modulated(v, v.step));
    if (!meetsEnd) return;
    if (v.instrument->loopStart == 0) {
      v.active = false;
      return;
    }
    v.position = v.instrument->loopStart;
    Pass(v, mix, count, kBlockSamples - count, Modulated(v, v.step));
  }

  void Slide() {
    for (Voice& v : voices_) {
      v.phase = static_cast<uint16_t>(v.phase + v.speed * 64);
      if (v.pitchSlide) {
        v.step += v.pitchDelta;
        if ((v.pitchSlide == 1 && v.step >= v.pitchTarget) || (v.pitchSlide == 2 && v.step <= v.pitchTarget)) {
          v.step = v.pitchTarget, v.pitchSlide = 0, v.note = v.pitchTargetNote;
        }
      }
      if (v.volumeSlide) {
        v.volume += v.volumeDelta;
        if ((v.volumeSlide == 1 && v.volume >= v.volumeTarget) || (v.volumeSlide == 2 && v.volume <= v.volumeTarget)) {
          v.volume = v.volumeTarget, v.volumeSlide = 0;
          // A slide down to 0 frees the voice, so a later volume slide cannot bring the note back;
          // that takes a new Start.
          if (v.volumeTarget == 0) v.active = false;
        }
        v.volume = std::clamp(v.volume, 0, kMaxVolume * 256 + 255);
      }
    }
  }

  const Module& module_;
  const std::array<int8_t, 256> sine_;
  std::array<Voice, kVoices> voices_{};
  std::array<size_t, kTracks> next_{};
  uint32_t speed_ = kStartSpeed, rowTicks_ = 0, currentRow_ = 0;
};

}  // namespace

std::vector<uint8_t> RenderModule(const Module& module, uint32_t blocks, RenderStats* stats) {
  RenderStats local;
  RenderStats& s = stats ? *stats : local;
  s = RenderStats{};
  Player player(module);
  std::vector<uint8_t> out(size_t{blocks} * kBlockSamples);
  for (uint32_t b = 0; b < blocks; ++b) player.Block(out.data() + size_t{b} * kBlockSamples, s);
  return out;
}

bool WriteWav(const std::string& path, const std::vector<uint8_t>& samples, std::string& error) {
  std::vector<uint8_t> h;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) { h.push_back(static_cast<uint8_t>(v)), h.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
  const uint32_t size = static_cast<uint32_t>(samples.size());
  // RIFF pads an odd chunk to an even length; the pad counts here but not in the data size: 371
  // samples give 408 here and 371 there.
  tag("RIFF"), u32(36 + size + (size & 1)), tag("WAVE");
  tag("fmt "), u32(16), u16(1), u16(1), u32(kOutputRate), u32(kOutputRate), u16(1), u16(8);
  tag("data"), u32(size);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
  f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  if (size & 1) f.put(0);
  if (!f) {
    error = path + ": cannot write the file";
    return false;
  }
  return true;
}

}  // namespace mkmusic
