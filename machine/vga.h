// vga.h -- the VGA adapter: four 64 KiB planes, sequencer, CRT controller, DAC,
// input status, the CPU window at 0xA0000, the video BIOS mode set, and scan-out.
//
// Ports: 0x3C4/0x3C5 sequencer index/data (2 Map Mask, 4 Memory Mode); 0x3D4/0x3D5
// CRTC index/data, the selected register readable; 0x3C8 DAC write index, 0x3C9
// DAC data (6 bits kept, index advances after blue); 0x3C7 DAC read index; 0x3DA
// input status 1 (bit 3 vertical retrace, bit 0 display disabled).
//
// Timing: 25.175 MHz dot clock, 800 dots a line (31.78 us), 449 lines a frame
// (70.086 Hz); retrace from line 412 to line 414. At each retrace start the start
// address (CRTC 0x0C/0x0D) is latched and a frame is scanned out to the sink: 400
// scan lines of 320 pixels through the addressing the CRTC registers select (byte,
// word or doubleword; scan doubling and the maximum scan line).
//
// In virtual time a read of input status 1 that returns the same value as the read
// before it moves the clock on to the next event, so a retrace poll costs nothing.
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

  explicit Vga(Clock& clock);

  void setSink(FrameSink* sink) { sink_ = sink; }

  // Video BIOS function 0: set mode 0x13 (320x200x256, chain-4) or 2/3 (80x25 text).
  // Clears video memory and loads the mode's default palette. Other modes: ignored,
  // as a BIOS ignores a mode it does not support.
  void biosSetMode(uint8_t mode);

  // CPU stores into the window, `offset` 0..0xFFFF from 0xA0000.
  void store8(uint32_t offset, uint8_t value);
  uint8_t load8(uint32_t offset);  // latched read from the plane Read Map Select names

  // The plane that a store reaches when the Map Mask enables exactly one plane and
  // chain-4 is off; nullptr otherwise. Valid until the next sequencer write.
  uint8_t* singlePlane();

  // State for tests and the host.
  uint8_t* plane(int p) { return planes_[p].data(); }
  uint8_t mapMask() const { return seq_[2]; }
  uint8_t sequencer(int index) const { return seq_[index & 7]; }
  uint8_t crtc(int index) const { return crtc_[index & 0x1F]; }
  uint16_t latchedStart() const { return latchedStart_; }
  uint8_t dac(int entry, int component) const { return dac_[entry][component]; }
  bool inRetrace() const;
  bool textMode() const { return text_; }
  uint64_t framesScanned() const { return frameNumber_; }
  const Frame& lastFrame() const { return frame_; }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

 private:
  void onRetraceStart(Nanos due);
  void scanOut(Nanos when);
  Nanos lineTime(uint64_t line) const;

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
  std::array<std::array<uint8_t, 3>, 256> dac_{};
  uint8_t dacWrite_ = 0, dacWriteComponent_ = 0;
  uint8_t dacRead_ = 0, dacReadComponent_ = 0;
  bool text_ = true;
  uint16_t latchedStart_ = 0;
  uint64_t frameNumber_ = 0;
  uint64_t retraceFrame_ = 0;  // frame whose retrace start is scheduled next
  int lastStatus_ = -1;        // value of the previous input status read
  Frame frame_{};
};

}  // namespace pc
