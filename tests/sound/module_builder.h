// module_builder.h -- music module files made in tests: 32 tracks of events and 128
// instruments with samples, in the file layout the loader reads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace test {

struct ModuleBuilder {
  struct Instrument {
    std::array<uint8_t, 43> header{};
    uint32_t pointerFields[3] = {0, 0, 0};  // sampleData, sampleSelector (low 16 bits), sampleOffset as in the file
    std::vector<uint8_t> sample;
    uint32_t loopStart = 0;
    uint32_t sampleEnd = 0;
    bool lengthOverride = false;
    uint32_t sampleLength = 0;  // written instead of sample.size() when lengthOverride
  };

  std::array<std::vector<uint8_t>, 32> tracks;
  std::array<Instrument, 128> instruments;
  std::vector<uint8_t> trailing;  // bytes after the last sample

  // Appends one event to track t: 6 bytes when effect is 0, else 8.
  ModuleBuilder& event(int t, uint16_t row, uint8_t note, uint8_t volume, uint8_t instrument, uint8_t effect = 0,
                       uint8_t p1 = 0, uint8_t p2 = 0) {
    std::vector<uint8_t>& tr = tracks[t];
    tr.insert(tr.end(), {static_cast<uint8_t>(row >> 8), static_cast<uint8_t>(row), note, volume, instrument, effect});
    if (effect != 0) tr.insert(tr.end(), {p1, p2});
    return *this;
  }

  // Instrument i plays `sample`, looping from loopStart (0: one-shot) at sampleEnd
  // (0: the sample's length).
  ModuleBuilder& instrument(int i, std::vector<uint8_t> sample, uint32_t loopStart = 0, uint32_t sampleEnd = 0) {
    Instrument& in = instruments[i];
    in.sampleEnd = sampleEnd ? sampleEnd : static_cast<uint32_t>(sample.size());
    in.sample = std::move(sample);
    in.loopStart = loopStart;
    return *this;
  }

  static void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& tr : tracks) {
      out.push_back(static_cast<uint8_t>(tr.size() >> 8));
      out.push_back(static_cast<uint8_t>(tr.size()));
      out.insert(out.end(), tr.begin(), tr.end());
    }
    for (const Instrument& in : instruments) {
      out.insert(out.end(), in.header.begin(), in.header.end());
      put32(out, in.pointerFields[0]);
      out.push_back(static_cast<uint8_t>(in.pointerFields[1]));
      out.push_back(static_cast<uint8_t>(in.pointerFields[1] >> 8));
      put32(out, in.pointerFields[2]);
      put32(out, in.lengthOverride ? in.sampleLength : static_cast<uint32_t>(in.sample.size()));
      put32(out, in.loopStart);
      put32(out, in.sampleEnd);
      out.insert(out.end(), in.sample.begin(), in.sample.end());
    }
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
  }
};

// A short tune for whole-program runs: a looping triangle wave on instrument 0, two
// notes a row apart on track 0 from row 0, a third note with a vibrato on track 1.
inline std::vector<uint8_t> TinyTune() {
  std::vector<uint8_t> wave(1024);
  for (size_t i = 0; i < wave.size(); ++i) {
    int phase = static_cast<int>(i % 64);
    wave[i] = static_cast<uint8_t>(128 + (phase < 32 ? phase * 6 - 96 : (63 - phase) * 6 - 96));
  }
  ModuleBuilder m;
  m.instrument(0, wave, 64);
  m.event(0, 0, 48, 40, 0).event(0, 8, 52, 40, 0).event(0, 16, 55, 40, 0);
  m.event(1, 4, 36, 30, 0, 1, 8, 16);
  return m.bytes();
}

}  // namespace test
