// tracker_files.h -- small tracker modules written by the tests themselves: MOD (31 or
// 15 samples), XM, S3M and IT (sample mode), with 8-bit samples, their loops and the
// pattern cells the tests name.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools_test {

// `frames` of a sine with the given period, peaking at `amplitude` (of 127).
inline std::vector<int8_t> Sine(size_t frames, double period, double amplitude = 100) {
  std::vector<int8_t> out(frames);
  // An amplitude above 127 would not fit int8_t. With period 32 and amplitude 100, frame 0 is 0,
  // frame 8 is 100 and frame 24 is -100.
  for (size_t i = 0; i < frames; ++i) out[i] = static_cast<int8_t>(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
  return out;
}

namespace files_detail {

// Little-endian, keeping only the low 16 bits: 0x0104 becomes 04 01.
inline void Le16(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void Le32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
// Writes exactly n bytes, cutting a longer string and padding a shorter one with zeros, so the
// fields after it keep their fixed offsets.
inline void Text(std::vector<uint8_t>& out, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}
// Overwrites four bytes that are already in `out`; the caller must have reserved them. It fills in
// offsets that become known only later.
inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v), out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Rows x channels of cells, grown on demand.
template <typename Cell>
struct Patterns {
  // Set these before the first call of at(): a pattern takes its size when it is created and is
  // not resized afterwards.
  int channels = 4, rows = 64;
  std::vector<std::vector<std::vector<Cell>>> cells;  // [pattern][row][channel]
  // Naming pattern 2 first also creates 0 and 1, filled with default cells. Row and channel are
  // not checked against the grid's size.
  Cell& at(int pattern, int row, int channel) {
    while (static_cast<int>(cells.size()) <= pattern) cells.push_back(std::vector<std::vector<Cell>>(rows, std::vector<Cell>(channels)));
    return cells[pattern][row][channel];
  }
};

}  // namespace files_detail

// ProTracker: `channels` channels, 31 samples and `tag` at byte 1080, or the old
// 15-sample layout when `tag` is empty; patterns of 64 rows.
struct ModWriter {
  struct Sample {
    std::vector<int8_t> data;
    // The finetune is stored as a signed nibble, so -1 is written as 15.
    int finetune = 0, volume = 64;
    // Loops count words of two bytes. A length of one word is the format's way of saying that
    // there is no loop.
    int loopStartWords = 0, loopLengthWords = 1;
  };
  struct Note {
    int period = 0, sample = 0, effect = 0, param = 0;
  };
  std::string tag = "M.K.";
  int channels = 4;
  // bytes() indexes the first 31 entries, or the first 15 without a tag, so the vector must not be
  // shorter than that.
  std::vector<Sample> samples = std::vector<Sample>(31);
  std::vector<int> order = {0};
  std::vector<std::vector<std::vector<Note>>> patterns;  // [pattern][row][channel]

  // Adds 64-row patterns up to the one named, each with the current `channels`, so set that first.
  Note& at(int pattern, int row, int channel) {
    while (static_cast<int>(patterns.size()) <= pattern)
      patterns.push_back(std::vector<std::vector<Note>>(64, std::vector<Note>(channels)));
    return patterns[pattern][row][channel];
  }

  // Each part follows the last with no offsets stored, so every size must be exact. Title 20, 31
  // headers of 30, two bytes and 128 orders put the tag at 1080; with 15 headers the patterns
  // start at 600.
  std::vector<uint8_t> bytes() const {
    const int count = tag.empty() ? 15 : 31;
    std::vector<uint8_t> out;
    files_detail::Text(out, "test song", 20);
    for (int i = 0; i < count; ++i) {
      const Sample& s = samples[i];
      files_detail::Text(out, "sample " + std::to_string(i + 1), 22);
      // The length is in words, yet all the bytes are written at the end. Give each sample an even
      // number of frames, or the samples after it are read one byte out.
      const int words = static_cast<int>(s.data.size() / 2);
      // Words in a MOD are big-endian, unlike those of the other three formats here.
      out.insert(out.end(), {uint8_t(words >> 8), uint8_t(words), uint8_t(s.finetune & 0x0F), uint8_t(s.volume),
                             uint8_t(s.loopStartWords >> 8), uint8_t(s.loopStartWords), uint8_t(s.loopLengthWords >> 8),
                             uint8_t(s.loopLengthWords)});
    }
    out.push_back(static_cast<uint8_t>(order.size()));
    out.push_back(127);
    // The table is 128 bytes long whatever the song's length, so an order list may have at most
    // 128 entries.
    for (int i = 0; i < 128; ++i) out.push_back(i < static_cast<int>(order.size()) ? static_cast<uint8_t>(order[i]) : 0);
    out.insert(out.end(), tag.begin(), tag.end());
    // The file stores no pattern count; readers take it from the highest order entry. The last
    // pattern made should therefore appear in `order`, or the samples are sought in the wrong
    // place. A cell splits the sample number around the 12-bit period: period 428 (0x1AC), sample
    // 17, effect 0xC, param 0x20 gives 11 AC 1C 20.
    for (const auto& pattern : patterns)
      for (const auto& row : pattern)
        for (const Note& n : row)
          out.insert(out.end(), {static_cast<uint8_t>((n.sample & 0xF0) | (n.period >> 8)), static_cast<uint8_t>(n.period),
                                 static_cast<uint8_t>((n.sample & 0x0F) << 4 | n.effect), static_cast<uint8_t>(n.param)});
    for (int i = 0; i < count; ++i)
      for (int8_t b : samples[i].data) out.push_back(static_cast<uint8_t>(b));
    return out;
  }
};

// FastTracker 2: instruments of one sample each, an optional volume envelope, patterns
// of 64 rows stored unpacked.
struct XmWriter {
  struct Cell {
    int note = 0, instrument = 0, volume = 0, effect = 0, param = 0;  // note 1 = C-0, 49 = C-4, 97 = key off
  };
  struct Instrument {
    std::vector<int8_t> data;
    // Both are in bytes, which for these 8-bit samples are also frames. This format stores a
    // loop's length, where S3M and IT store its end.
    uint32_t loopStart = 0, loopLength = 0;
    int loopType = 0;  // 0 none, 1 forward, 2 ping-pong
    int volume = 64, finetune = 0, relativeNote = 0;
    // The file has room for 12 points, while the stored count is the vector's size, so keep to 12
    // or fewer.
    std::vector<std::pair<int, int>> envelope;  // (tick, 0..64); empty: none
    int fadeout = 0;
  };
  files_detail::Patterns<Cell> patterns;
  std::vector<Instrument> instruments = std::vector<Instrument>(1);
  std::vector<int> order = {0};
  int speed = 6, bpm = 125;
  bool linear = true;

  Cell& at(int pattern, int row, int channel) { return patterns.at(pattern, row, channel); }

  std::vector<uint8_t> bytes() const {
    using namespace files_detail;
    std::vector<uint8_t> out;
    Text(out, "Extended Module: ", 17);
    Text(out, "test song", 20);
    out.push_back(0x1A);
    Text(out, "grotto tests", 20);
    Le16(out, 0x0104);
    // The header size counts from this field: 4 bytes for itself, 16 for the eight words and 256
    // for the order table.
    Le32(out, 276);
    // In file order: song length, restart position, channels, patterns, instruments, flags (bit 0
    // selects linear periods), speed and tempo.
    for (uint32_t v : {uint32_t(order.size()), 0u, uint32_t(patterns.channels), uint32_t(patterns.cells.size()),
                       uint32_t(instruments.size()), linear ? 1u : 0u, uint32_t(speed), uint32_t(bpm)})
      Le16(out, v);
    for (int i = 0; i < 256; ++i) out.push_back(i < static_cast<int>(order.size()) ? static_cast<uint8_t>(order[i]) : 0);
    for (const auto& pattern : patterns.cells) {
      // Cells are five plain bytes each. A first byte with bit 7 set would mark a packed cell, so
      // notes must stay below 128; key off, at 97, does.
      std::vector<uint8_t> data;
      for (const auto& row : pattern)
        for (const Cell& c : row)
          data.insert(data.end(), {uint8_t(c.note), uint8_t(c.instrument), uint8_t(c.volume), uint8_t(c.effect), uint8_t(c.param)});
      // The pattern header's length: 4 for this field, 1 for the packing type, 2 for the rows and
      // 2 for the data size.
      Le32(out, 9);
      out.push_back(0);
      Le16(out, static_cast<uint32_t>(pattern.size()));
      Le16(out, static_cast<uint32_t>(data.size()));
      out.insert(out.end(), data.begin(), data.end());
    }
    for (const Instrument& in : instruments) {
      // The instrument header's size, up to where the sample header starts. Adding or dropping a
      // byte among the fields below means changing it.
      Le32(out, 263);
      Text(out, "instrument", 22);
      out.push_back(0);
      Le16(out, 1);
      // The size of one sample header: three 32-bit fields, six single bytes and a name of 22.
      Le32(out, 40);
      out.insert(out.end(), 96, 0);  // every key plays the one sample
      // All 12 points are written, two words each, with zeros after the last one in use.
      for (size_t i = 0; i < 12; ++i) {
        Le16(out, i < in.envelope.size() ? in.envelope[i].first : 0);
        Le16(out, i < in.envelope.size() ? in.envelope[i].second : 0);
      }
      out.insert(out.end(), 48, 0);  // no panning envelope
      // The first byte is the number of volume points and the ninth switches the volume envelope
      // on; the zeros leave sustain, loops, panning and vibrato unused.
      out.insert(out.end(), {uint8_t(in.envelope.size()), 0, 0, 0, 0, 0, 0, 0, uint8_t(in.envelope.empty() ? 0 : 1), 0, 0, 0, 0, 0});
      Le16(out, static_cast<uint32_t>(in.fadeout));
      out.insert(out.end(), 22, 0);
      Le32(out, static_cast<uint32_t>(in.data.size()));
      Le32(out, in.loopStart);
      Le32(out, in.loopLength);
      // Negative values wrap to two's complement: a relative note of -12 is stored as 244. The 128
      // is centre panning.
      out.insert(out.end(), {uint8_t(in.volume), uint8_t(in.finetune), uint8_t(in.loopType), 128, uint8_t(in.relativeNote), 0});
      Text(out, "sample", 22);
      // The differences wrap modulo 256 and the reader's sum wraps back: 100 followed by -100
      // stores 56, and 100 + 56 = 156 is -100 as a signed byte. Each sample starts again from 0.
      int8_t previous = 0;  // the sample's bytes as differences
      for (int8_t b : in.data) out.push_back(static_cast<uint8_t>(b - previous)), previous = b;
    }
    return out;
  }
};

// Scream Tracker 3: 8-bit samples, patterns packed as the format packs them.
struct S3mWriter {
  struct Cell {
    int note = 255;   // octave * 16 + semitone (0x40 = C-4); 254 note off; 255 none
    int instrument = 0;
    int volume = -1;  // 0..64; -1 none
    char command = 0;  // 'A'..'Z'; 0 none
    int info = 0;
  };
  struct Sample {
    std::vector<int8_t> data;
    uint32_t loopStart = 0, loopEnd = 0;  // loopEnd 0: no loop
    int volume = 64;
    uint32_t c2spd = 8363;
  };
  files_detail::Patterns<Cell> patterns;
  std::vector<Sample> samples = std::vector<Sample>(1);
  std::vector<int> order = {0};
  int speed = 6, tempo = 125;

  Cell& at(int pattern, int row, int channel) { return patterns.at(pattern, row, channel); }

  std::vector<uint8_t> bytes() const {
    using namespace files_detail;
    // Pads to the next multiple of 16, since S3M stores positions divided by 16: 97 bytes grow to
    // 112, and 112 stay as they are.
    auto align = [](std::vector<uint8_t>& v) { v.resize((v.size() + 15) & ~size_t{15}); };
    std::vector<int> orders = order;
    // 255 ends the song, and a second one keeps the count even: {0} becomes 0, 255, while {0, 1}
    // becomes 0, 1, 255, 255.
    orders.push_back(255);
    if (orders.size() % 2) orders.push_back(255);
    std::vector<uint8_t> out;
    Text(out, "test song", 28);
    out.insert(out.end(), {0x1A, 16, 0, 0});
    // The last word, 2, declares unsigned samples, which is why the data below is written with 128
    // added.
    for (uint32_t v : {uint32_t(orders.size()), uint32_t(samples.size()), uint32_t(patterns.cells.size()), 0u, 0x1320u, 2u})
      Le16(out, v);
    Text(out, "SCRM", 4);
    out.insert(out.end(), {64, uint8_t(speed), uint8_t(tempo), 0x30, 0, 0});  // mono: master volume without bit 7
    // Fills the fixed header up to byte 64; the 32 channel settings follow, and the orders begin
    // at 96.
    out.insert(out.end(), 10, 0);
    for (int c = 0; c < 32; ++c) out.push_back(c < patterns.channels ? static_cast<uint8_t>(c) : 255);
    for (int o : orders) out.push_back(static_cast<uint8_t>(o));
    // Room for a 16-bit pointer to each sample header, then to each pattern, filled in as their
    // positions become known.
    const size_t pointers = out.size();
    out.insert(out.end(), 2 * (samples.size() + patterns.cells.size()), 0);
    std::vector<size_t> headers;
    // The headers are only reserved here, because each must hold the position of sample data that
    // is written after the patterns.
    for (size_t i = 0; i < samples.size(); ++i) {
      align(out);
      headers.push_back(out.size());
      Put16(out, pointers + 2 * i, static_cast<uint32_t>(out.size() >> 4));
      out.insert(out.end(), 80, 0);
    }
    for (size_t p = 0; p < patterns.cells.size(); ++p) {
      align(out);
      Put16(out, pointers + 2 * (samples.size() + p), static_cast<uint32_t>(out.size() >> 4));
      std::vector<uint8_t> data;
      for (const auto& row : patterns.cells[p]) {
        for (int c = 0; c < patterns.channels; ++c) {
          const Cell& k = row[c];
          // The low five bits carry the channel, 0 to 31, and the top three tell which fields
          // follow.
          uint8_t what = static_cast<uint8_t>(c);
          // Note and instrument share one flag, so an instrument alone is written with note 255,
          // meaning none.
          if (k.note != 255 || k.instrument) what |= 0x20;
          if (k.volume >= 0) what |= 0x40;
          if (k.command) what |= 0x80;
          // No flag was set, so the cell is empty and takes no space.
          if (what == c) continue;
          data.push_back(what);
          if (what & 0x20) data.insert(data.end(), {uint8_t(k.note), uint8_t(k.instrument)});
          if (what & 0x40) data.push_back(static_cast<uint8_t>(k.volume));
          if (what & 0x80) data.insert(data.end(), {uint8_t(k.command - 'A' + 1), uint8_t(k.info)});
        }
        // Zero ends a row, even an empty one. A written cell has at least one flag bit, so channel
        // 0 cannot be mistaken for it.
        data.push_back(0);
      }
      // The stored length includes its own two bytes.
      Le16(out, static_cast<uint32_t>(data.size() + 2));
      out.insert(out.end(), data.begin(), data.end());
    }
    for (size_t i = 0; i < samples.size(); ++i) {
      align(out);
      const Sample& s = samples[i];
      const size_t at = out.size();
      for (int8_t b : s.data) out.push_back(static_cast<uint8_t>(b + 128));  // unsigned
      std::vector<uint8_t> h;
      h.push_back(1);
      Text(h, "sample", 12);
      // The position divided by 16 takes 24 bits here, high byte first and then the low word: data
      // at 0x123450 is stored as 01, then 0x2345.
      h.push_back(static_cast<uint8_t>(at >> 20));
      Le16(h, static_cast<uint32_t>(at >> 4));
      Le32(h, static_cast<uint32_t>(s.data.size()));
      Le32(h, s.loopStart);
      Le32(h, s.loopEnd);
      h.insert(h.end(), {uint8_t(s.volume), 0, 0, uint8_t(s.loopEnd ? 1 : 0)});
      Le32(h, s.c2spd);
      h.insert(h.end(), 12, 0);
      Text(h, "sample", 28);
      Text(h, "SCRS", 4);
      // h comes to exactly the 80 bytes reserved; a longer one would overwrite what follows the
      // header.
      std::copy(h.begin(), h.end(), out.begin() + static_cast<ptrdiff_t>(headers[i]));
    }
    return out;
  }
};

// Impulse Tracker in sample mode (the instrument column names samples): 8-bit signed
// samples, patterns packed as the format packs them.
struct ItWriter {
  struct Cell {
    int note = -1;      // 0..119 (60 = C-5), 255 note off, 254 note cut; -1 none
    int sample = 0;
    int volume = -1;    // the volume column: 0..64 volume, 65.. its effects; -1 none
    char command = 0;   // 'A'..'Z'; 0 none
    int info = 0;
  };
  struct Sample {
    std::vector<int8_t> data;
    // The end is the frame after the loop's last one, so a loop over all of `data` ends at
    // data.size().
    uint32_t loopStart = 0, loopEnd = 0;  // loopEnd 0: no loop
    bool pingPong = false;
    int volume = 64, globalVolume = 64;
    uint32_t c5speed = 8363;
  };
  files_detail::Patterns<Cell> patterns;
  std::vector<Sample> samples = std::vector<Sample>(1);
  std::vector<int> order = {0};
  int speed = 6, tempo = 125;
  bool linearSlides = true;

  Cell& at(int pattern, int row, int channel) { return patterns.at(pattern, row, channel); }

  std::vector<uint8_t> bytes() const {
    using namespace files_detail;
    std::vector<int> orders = order;
    orders.push_back(255);
    std::vector<uint8_t> out;
    Text(out, "IMPM", 4);
    Text(out, "test song", 26);
    // The third word is the instrument count, zero in sample mode. The flags word leaves bit 2
    // clear, so cells name samples directly; bit 3 selects linear slides.
    for (uint32_t v : {0x1004u, uint32_t(orders.size()), 0u, uint32_t(samples.size()), uint32_t(patterns.cells.size()), 0x0214u,
                       0x0214u, linearSlides ? 8u : 0u, 0u})
      Le16(out, v);
    out.insert(out.end(), {128, 48, uint8_t(speed), uint8_t(tempo), 128, 0});
    Le16(out, 0);
    Le32(out, 0);
    Le32(out, 0);
    for (int c = 0; c < 64; ++c) out.push_back(c < patterns.channels ? 32 : 160);  // centre; the rest off
    out.insert(out.end(), 64, 64);
    for (int o : orders) out.push_back(static_cast<uint8_t>(o));
    // Unlike S3M, these are plain 32-bit file offsets, so nothing after them needs aligning.
    const size_t offsets = out.size();
    out.insert(out.end(), 4 * (samples.size() + patterns.cells.size()), 0);
    std::vector<size_t> headers;
    for (size_t i = 0; i < samples.size(); ++i) {
      Put32(out, offsets + 4 * i, static_cast<uint32_t>(out.size()));
      headers.push_back(out.size());
      out.insert(out.end(), 80, 0);
    }
    for (size_t p = 0; p < patterns.cells.size(); ++p) {
      Put32(out, offsets + 4 * (samples.size() + p), static_cast<uint32_t>(out.size()));
      std::vector<uint8_t> data;
      for (const auto& row : patterns.cells[p]) {
        for (int c = 0; c < patterns.channels; ++c) {
          const Cell& k = row[c];
          const uint8_t mask = static_cast<uint8_t>((k.note >= 0 ? 1 : 0) | (k.sample ? 2 : 0) | (k.volume >= 0 ? 4 : 0) | (k.command ? 8 : 0));
          if (!mask) continue;
          // Channels count from 1, and bit 7 says that a mask byte follows. It is sent with each
          // cell, so no cell relies on the mask remembered from an earlier row: the third channel
          // is 0x83.
          data.insert(data.end(), {uint8_t((c + 1) | 0x80), mask});
          if (mask & 1) data.push_back(static_cast<uint8_t>(k.note));
          if (mask & 2) data.push_back(static_cast<uint8_t>(k.sample));
          if (mask & 4) data.push_back(static_cast<uint8_t>(k.volume));
          if (mask & 8) data.insert(data.end(), {uint8_t(k.command - 'A' + 1), uint8_t(k.info)});
        }
        data.push_back(0);
      }
      // The length covers the packed rows only, not this 8-byte header, whereas S3M counts its
      // length field too.
      Le16(out, static_cast<uint32_t>(data.size()));
      Le16(out, static_cast<uint32_t>(patterns.cells[p].size()));
      Le32(out, 0);
      out.insert(out.end(), data.begin(), data.end());
    }
    for (size_t i = 0; i < samples.size(); ++i) {
      const Sample& s = samples[i];
      const size_t at = out.size();
      for (int8_t b : s.data) out.push_back(static_cast<uint8_t>(b));
      std::vector<uint8_t> h;
      Text(h, "IMPS", 4);
      Text(h, "sample", 12);
      // The flags are 1 for sample data present, 16 for a loop and 64 for ping-pong, which needs
      // loopEnd set as well to have a loop to act on. Bit 1 stays clear for 8-bit data.
      h.insert(h.end(), {0, uint8_t(s.globalVolume), uint8_t(1 | (s.loopEnd ? 16 : 0) | (s.pingPong ? 64 : 0)), uint8_t(s.volume)});
      Text(h, "sample", 26);
      h.insert(h.end(), {1, 0});  // signed samples, no default panning
      // The length, loop points and speed count frames, and the last value is the data's offset in
      // the file.
      for (uint32_t v : {uint32_t(s.data.size()), s.loopStart, s.loopEnd, s.c5speed, 0u, 0u, uint32_t(at)}) Le32(h, v);
      h.insert(h.end(), 4, 0);
      std::copy(h.begin(), h.end(), out.begin() + static_cast<ptrdiff_t>(headers[i]));
    }
    return out;
  }
};

}  // namespace tools_test
