// vga.h -- the VGA adapter: four 64 KiB planes, sequencer, CRT controller, graphics
// controller read map, DAC, input status 1, the CPU window at 0xA0000, and scan-out
// of the shown page at every vertical retrace. (Its BIOS is machine/video_bios.h.)
//
// Ports: 0x3C4/0x3C5 sequencer index/data (2 Map Mask, 4 Memory Mode); 0x3D4/0x3D5
// CRTC index/data, the selected register readable; 0x3CE/0x3CF graphics controller
// index/data (4 Read Map Select); 0x3C7 DAC read index (reads back the DAC state:
// 3 after a read index, 0 after a write index), 0x3C8 DAC write index, 0x3C9 DAC
// data (6 bits kept, the index advances after blue); 0x3C2/0x3CC miscellaneous
// output write/read; 0x3DA input status 1 (bit 3 vertical retrace, bit 0 display
// disabled: horizontal or vertical blanking). Other ports of the range read 0xFF
// and ignore writes. CRTC 0x11 bit 7 write-protects CRTC 0x00..0x07, as on the card.
//
// Timing: 25.175 MHz dot clock, 800 dots a line, so line n (counted from machine
// time 0) starts at n * 32000000 / 1007 ns; 449 lines a frame (70.086 Hz); the
// first 400 lines show 640 dots each; vertical retrace covers lines 412 and 413.
// Both retrace edges are clock events. At the retrace start the start address
// (CRTC 0x0C high, 0x0D low) is latched and, when a sink is set, a frame is
// scanned out to it: 400 scan lines of 320 pixels read from the latched start.
//
// Scan-out addressing, per the CRTC: an address counter starts at the latched start
// and advances by CRTC 0x13 * 2 per character row; a row is repeated for
// (0x09 & 0x1F) + 1 scan lines, twice that when 0x09 bit 7 doubles; each of the 80
// character clocks of a row reads planes 0..3 at one plane address, giving pixels
// 4k..4k+3. The plane address of counter value a is a (byte mode, 0x17 bit 6),
// a * 4 (doubleword mode, 0x14 bit 6, which wins over byte mode) or a * 2 (word
// mode), wrapping in 64 KiB. These match the CPU side: a chain-4 store at address
// A reaches plane A & 3 at offset A & ~3. Not modelled: odd/even CPU addressing,
// the attribute controller, panning, the line compare split and the CGA/Hercules
// row-scan substitutions of 0x17 bits 0-1.
//
// Input status 1 is a function of machine time alone; for a poll of it the adapter
// tells the machine when it next shows a value the poll has not seen (nextNewValue),
// so a wait for the retrace or for the display costs a few reads.
#pragma once

#include <array>
#include <cstdint>

#include "machine/bus.h"
#include "machine/clock.h"
#include "machine/frame.h"

namespace pc {

class Vga : public PortDevice {
 public:
  static constexpr uint32_t kWindowBase = 0xA0000;
  static constexpr uint32_t kWindowSize = 0x10000;
  static constexpr uint32_t kPlaneSize = 0x10000;

  // Timing.
  static constexpr uint64_t kLinesPerFrame = 449;
  static constexpr uint64_t kRetraceStartLine = 412;
  static constexpr uint64_t kRetraceLines = 2;
  static constexpr uint64_t kDisplayLines = 400;
  static constexpr uint64_t kDotsPerLine = 800;
  static constexpr uint64_t kDisplayDots = 640;
  // Start of line `line` counted from machine time 0: line * 800 / 25.175 MHz.
  static constexpr Nanos lineStart(uint64_t line) {
    return (line / 1007) * 32'000'000 + (line % 1007) * 32'000'000 / 1007;
  }
  static constexpr Nanos retraceStart(uint64_t frame) {
    return lineStart(frame * kLinesPerFrame + kRetraceStartLine);
  }
  static constexpr Nanos retraceEnd(uint64_t frame) {
    return lineStart(frame * kLinesPerFrame + kRetraceStartLine + kRetraceLines);
  }

  // Dot d of a line starts d * 40000 / 1007 ns into it: the first time into a line
  // at which dot 640, the horizontal blanking, has begun.
  static constexpr Nanos kHBlankOffset = (kDisplayDots * 40000 + 1006) / 1007;

  // Input status 1 bits.
  static constexpr uint8_t kStatusDisplayDisabled = 0x01;
  static constexpr uint8_t kStatusRetrace = 0x08;

  explicit Vga(Clock& clock);

  // Frames go to `sink` from the next retrace start on; nullptr: none are built.
  void setSink(FrameSink* sink) { sink_ = sink; }

  // CPU stores into the window, `offset` 0..0xFFFF from 0xA0000. Chain-4 on: plane
  // offset & 3 at offset & ~3, if the Map Mask enables that plane. Chain-4 off: the
  // same offset of every plane the Map Mask enables.
  void store8(uint32_t offset, uint8_t value);
  // CPU load: chain-4 on, plane offset & 3 at offset & ~3; off, the plane that
  // Read Map Select (graphics controller 4) names, at offset.
  uint8_t load8(uint32_t offset);

  // The plane that a store reaches when chain-4 is off and the low four bits of the
  // Map Mask enable exactly one plane; nullptr otherwise. Indexed by window offset.
  // Valid until the next sequencer write.
  uint8_t* singlePlane();

  // State for tests and the host.
  uint8_t* plane(int p) { return planes_[p & 3].data(); }
  uint8_t mapMask() const { return seq_[2]; }
  uint8_t sequencer(int index) const { return seq_[index & 7]; }
  uint8_t crtc(int index) const { return crtc_[index & 0x1F]; }
  uint16_t startAddress() const { return static_cast<uint16_t>(crtc_[0x0C] << 8 | crtc_[0x0D]); }
  uint16_t latchedStart() const { return latchedStart_; }
  uint8_t dac(int entry, int component) const { return dac_[entry & 0xFF][component]; }
  uint8_t status() const;  // input status 1 now, without the side effects of a read
  bool inRetrace() const { return (status() & kStatusRetrace) != 0; }
  // Graphics controller 6 bit 0 clear: the alphanumeric mode, whose frames are blank.
  bool textMode() const { return (gc_[6] & 0x01) == 0; }
  // Retrace starts passed since the machine began (with or without a sink).
  uint64_t framesScanned() const { return retraceFrame_ + (endScheduled_ ? 1 : 0); }
  // The last frame built for a sink (a blank text frame before the first).
  const Frame& lastFrame() const { return frame_; }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  Nanos nextNewValue(uint16_t port, const ByteSet& seen) const override;

  // The first time from `t` on at which input status 1 reads `value` (kNever for a
  // value it never shows).
  static Nanos nextStatus(uint8_t value, Nanos t);

 private:
  void onEdge(Nanos due);
  void scanOut(uint64_t number, Nanos when);

  Clock& clock_;
  Clock::Slot slot_;
  FrameSink* sink_ = nullptr;

  std::array<std::array<uint8_t, kPlaneSize>, 4> planes_{};
  uint8_t seqIndex_ = 0;
  std::array<uint8_t, 8> seq_{};
  uint8_t crtcIndex_ = 0;
  std::array<uint8_t, 32> crtc_{};
  uint8_t gcIndex_ = 0;
  std::array<uint8_t, 16> gc_{};
  uint8_t misc_ = 0;
  std::array<std::array<uint8_t, 3>, 256> dac_{};
  uint8_t dacWrite_ = 0, dacWriteComponent_ = 0;
  uint8_t dacRead_ = 0, dacReadComponent_ = 0;
  bool dacReading_ = false;  // the last index set was the read index
  uint16_t latchedStart_ = 0;
  uint64_t retraceFrame_ = 0;  // frame of the retrace edge scheduled next
  bool endScheduled_ = false;  // the edge scheduled next is the retrace end
  Frame frame_{};
};

}  // namespace pc
