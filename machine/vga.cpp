// vga.cpp -- the VGA adapter model: registers, planes, DAC, retrace timing, BIOS mode set, scan-out.
#include "machine/vga.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// Line of the frame-independent line count that is showing at time t.
uint64_t LineAt(Nanos t) {
  uint64_t line = (t / 32'000'000) * 1007 + (t % 32'000'000) * 1007 / 32'000'000;
  while (Vga::lineStart(line + 1) <= t) ++line;
  while (line > 0 && Vga::lineStart(line) > t) --line;
  return line;
}

// Register sets of the BIOS modes (sequencer 0..4, CRTC 0x00..0x18, graphics
// controller 0..8, miscellaneous output).
struct ModeRegisters {
  uint8_t seq[5];
  uint8_t crtc[25];
  uint8_t gc[9];
  uint8_t misc;
};

constexpr ModeRegisters kMode13 = {
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    0x63,
};

constexpr ModeRegisters kModeText = {
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    0x67,
};

// The 16 EGA colours of the default palette, 6-bit components.
constexpr uint8_t kEgaColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};
constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

}  // namespace

Vga::Vga(Clock& clock) : clock_(clock) {
  slot_ = clock_.add("vga", [this](Nanos due) { onEdge(due); });
  frame_.text = true;
  biosSetMode(3);
  clock_.schedule(slot_, retraceStart(0));
}

// --- Video BIOS ------------------------------------------------------------------------

void Vga::biosSetMode(uint8_t mode) {
  const ModeRegisters* r;
  if (mode == 0x13) {
    r = &kMode13;
  } else if (mode == 2 || mode == 3) {
    r = &kModeText;
  } else {
    return;
  }
  seq_.fill(0);
  crtc_.fill(0);
  gc_.fill(0);
  std::copy(std::begin(r->seq), std::end(r->seq), seq_.begin());
  std::copy(std::begin(r->crtc), std::end(r->crtc), crtc_.begin());
  std::copy(std::begin(r->gc), std::end(r->gc), gc_.begin());
  misc_ = r->misc;
  text_ = mode != 0x13;
  for (auto& p : planes_) p.fill(0);
  if (text_) {
    loadTextPalette();
  } else {
    loadDefaultPalette();
  }
}

// 16 EGA colours, 16 greys, nine blocks of 24 hues (intensity high/medium/low, each
// at three saturations), 8 black.
void Vga::loadDefaultPalette() {
  int i = 0;
  for (const auto& c : kEgaColours) dac_[i++] = {c[0], c[1], c[2]};
  for (uint8_t g : kGreys) dac_[i++] = {g, g, g};
  struct Block {
    int high, low;
  };
  static constexpr Block kBlocks[9] = {{63, 0},  {63, 31}, {63, 45}, {28, 0}, {28, 14},
                                       {28, 20}, {16, 0},  {16, 8},  {16, 11}};
  for (const Block& b : kBlocks) {
    // Five steps from low to high; quarter steps round to nearest, halves down.
    uint8_t s[5];
    for (int k = 0; k < 5; ++k) s[k] = static_cast<uint8_t>(b.low + ((b.high - b.low) * k + 1) / 4);
    const uint8_t hi = s[4], lo = s[0];
    // Around the colour wheel from blue: red rises, blue falls, green rises, red
    // falls, blue rises, green falls.
    for (int j = 0; j < 24; ++j) {
      uint8_t r, g, bl;
      if (j <= 4) {
        r = s[j], g = lo, bl = hi;
      } else if (j <= 8) {
        r = hi, g = lo, bl = s[8 - j];
      } else if (j <= 12) {
        r = hi, g = s[j - 8], bl = lo;
      } else if (j <= 16) {
        r = s[16 - j], g = hi, bl = lo;
      } else if (j <= 20) {
        r = lo, g = hi, bl = s[j - 16];
      } else {
        r = lo, g = s[24 - j], bl = hi;
      }
      dac_[i++] = {r, g, bl};
    }
  }
  while (i < 256) dac_[i++] = {0, 0, 0};
}

// The 64 EGA colours in entries 0..63: index bits 0-2 are blue, green, red at 2/3,
// bits 3-5 the same at 1/3. Entries 64..255 keep their values.
void Vga::loadTextPalette() {
  for (int i = 0; i < 64; ++i) {
    auto level = [i](int primary, int secondary) {
      return static_cast<uint8_t>(42 * ((i >> primary) & 1) + 21 * ((i >> secondary) & 1));
    };
    dac_[i] = {level(2, 5), level(1, 4), level(0, 3)};
  }
}

// --- CPU window -----------------------------------------------------------------------

void Vga::store8(uint32_t offset, uint8_t value) {
  offset &= 0xFFFF;
  const uint8_t mask = seq_[2];
  if (seq_[4] & 0x08) {
    const uint32_t p = offset & 3;
    if ((mask >> p) & 1) planes_[p][offset & ~3u] = value;
    return;
  }
  for (int p = 0; p < 4; ++p) {
    if ((mask >> p) & 1) planes_[p][offset] = value;
  }
}

uint8_t Vga::load8(uint32_t offset) {
  offset &= 0xFFFF;
  if (seq_[4] & 0x08) return planes_[offset & 3][offset & ~3u];
  return planes_[gc_[4] & 3][offset];
}

uint8_t* Vga::singlePlane() {
  if (seq_[4] & 0x08) return nullptr;
  switch (seq_[2] & 0x0F) {
    case 0x1: return planes_[0].data();
    case 0x2: return planes_[1].data();
    case 0x4: return planes_[2].data();
    case 0x8: return planes_[3].data();
    default: return nullptr;
  }
}

// --- Ports ----------------------------------------------------------------------------

uint8_t Vga::status() const {
  const Nanos t = clock_.now();
  const uint64_t line = LineAt(t);
  const uint64_t n = line % kLinesPerFrame;
  uint8_t s = 0;
  if (n >= kRetraceStartLine && n < kRetraceStartLine + kRetraceLines) s |= kStatusRetrace;
  if (n >= kDisplayLines || t - lineStart(line) >= kHBlankOffset) s |= kStatusDisplayDisabled;
  return s;
}

Nanos Vga::nextStatus(uint8_t value, Nanos t) {
  const uint64_t line = LineAt(t);
  const uint64_t n = line % kLinesPerFrame;
  const uint64_t frameLine = line - n;
  const Nanos hblank = lineStart(line) + kHBlankOffset;
  switch (value) {
    case 0x00:  // the visible part of the next display line, or of this one
      if (n < kDisplayLines && t < hblank) return t;
      return lineStart(n + 1 < kDisplayLines ? line + 1 : frameLine + kLinesPerFrame);
    case kStatusDisplayDisabled:  // blanking outside the retrace
      if (n < kDisplayLines) return std::max(t, hblank);
      if (n >= kRetraceStartLine && n < kRetraceStartLine + kRetraceLines) {
        return lineStart(frameLine + kRetraceStartLine + kRetraceLines);
      }
      return t;
    case kStatusDisplayDisabled | kStatusRetrace:
      if (n < kRetraceStartLine) return lineStart(frameLine + kRetraceStartLine);
      if (n < kRetraceStartLine + kRetraceLines) return t;
      return lineStart(frameLine + kLinesPerFrame + kRetraceStartLine);
    default:
      return kNever;
  }
}

Nanos Vga::nextNewValue(uint16_t port, const ByteSet& seen) const {
  if (port != 0x3DA) return 0;
  Nanos next = kNever;
  for (uint8_t v : {uint8_t{0x00}, kStatusDisplayDisabled, uint8_t{kStatusDisplayDisabled | kStatusRetrace}}) {
    if (!seen.test(v)) next = std::min(next, nextStatus(v, clock_.now()));
  }
  return next;
}

uint8_t Vga::in(uint16_t port) {
  switch (port) {
    case 0x3C4: return seqIndex_;
    case 0x3C5: return seq_[seqIndex_];
    case 0x3C7: return dacReading_ ? 0x03 : 0x00;
    case 0x3C8: return dacWrite_;
    case 0x3C9: {
      const uint8_t v = dac_[dacRead_][dacReadComponent_];
      if (++dacReadComponent_ == 3) {
        dacReadComponent_ = 0;
        ++dacRead_;
      }
      return v;
    }
    case 0x3CC: return misc_;
    case 0x3CE: return gcIndex_;
    case 0x3CF: return gc_[gcIndex_];
    case 0x3D4: return crtcIndex_;
    case 0x3D5: return crtc_[crtcIndex_];
    case 0x3DA: return status();
    default: return 0xFF;
  }
}

void Vga::out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C2: misc_ = value; break;
    case 0x3C4: seqIndex_ = value & 0x07; break;
    case 0x3C5: seq_[seqIndex_] = value; break;
    case 0x3C7:
      dacRead_ = value;
      dacReadComponent_ = 0;
      dacReading_ = true;
      break;
    case 0x3C8:
      dacWrite_ = value;
      dacWriteComponent_ = 0;
      dacReading_ = false;
      break;
    case 0x3C9:
      dac_[dacWrite_][dacWriteComponent_] = value & 0x3F;
      if (++dacWriteComponent_ == 3) {
        dacWriteComponent_ = 0;
        ++dacWrite_;
      }
      break;
    case 0x3CE: gcIndex_ = value & 0x0F; break;
    case 0x3CF: gc_[gcIndex_] = value; break;
    case 0x3D4: crtcIndex_ = value & 0x1F; break;
    case 0x3D5:
      if (crtcIndex_ <= 0x07 && (crtc_[0x11] & 0x80)) {
        // Protected; only the line compare bit 8 of 0x07 stays writable.
        if (crtcIndex_ == 0x07) crtc_[0x07] = static_cast<uint8_t>((crtc_[0x07] & ~0x10) | (value & 0x10));
        break;
      }
      crtc_[crtcIndex_] = value;
      break;
    default: break;
  }
}

// --- Retrace and scan-out -------------------------------------------------------------

void Vga::onEdge(Nanos) {
  if (endScheduled_) {
    endScheduled_ = false;
    ++retraceFrame_;
    clock_.schedule(slot_, retraceStart(retraceFrame_));
    return;
  }
  const uint64_t f = retraceFrame_;
  latchedStart_ = startAddress();
  if (sink_) {
    scanOut(f, retraceStart(f));
    sink_->frame(frame_);
  }
  endScheduled_ = true;
  clock_.schedule(slot_, retraceEnd(f));
}

void Vga::scanOut(uint64_t number, Nanos when) {
  Frame& fr = frame_;
  fr.number = number;
  fr.time = when;
  fr.text = text_;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t v = dac_[i][c];
      fr.palette[i][c] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
  }
  if (text_) {
    std::memset(fr.pixels, 0, sizeof fr.pixels);
    return;
  }

  const uint8_t maxScan = crtc_[0x09];
  const int linesPerRow = ((maxScan & 0x1F) + 1) << (maxScan >> 7);
  const int shift = (crtc_[0x14] & 0x40) ? 2 : (crtc_[0x17] & 0x40) ? 0 : 1;
  const uint32_t pitch = crtc_[0x13] * 2u;
  const uint8_t* p0 = planes_[0].data();
  const uint8_t* p1 = planes_[1].data();
  const uint8_t* p2 = planes_[2].data();
  const uint8_t* p3 = planes_[3].data();
  constexpr int kClocks = Frame::kWidth / 4;

  uint32_t row = latchedStart_;
  for (int y = 0; y < Frame::kHeight;) {
    uint8_t* out = fr.pixels[y];
    if (row + kClocks <= (kPlaneSize >> shift)) {
      // No wrap inside the row: plane addresses (row + k) << shift, unmasked.
      const uint32_t base = row << shift;
      const uint8_t *a = p0 + base, *b = p1 + base, *c = p2 + base, *d = p3 + base;
      if (shift == 0) {
        for (int k = 0; k < kClocks; ++k) {
          out[4 * k + 0] = a[k];
          out[4 * k + 1] = b[k];
          out[4 * k + 2] = c[k];
          out[4 * k + 3] = d[k];
        }
      } else {
        for (int k = 0; k < kClocks; ++k) {
          const int o = k << shift;
          out[4 * k + 0] = a[o];
          out[4 * k + 1] = b[o];
          out[4 * k + 2] = c[o];
          out[4 * k + 3] = d[o];
        }
      }
    } else {
      for (int k = 0; k < kClocks; ++k) {
        const uint32_t o = (((row + static_cast<uint32_t>(k)) & 0xFFFF) << shift) & 0xFFFF;
        out[4 * k + 0] = p0[o];
        out[4 * k + 1] = p1[o];
        out[4 * k + 2] = p2[o];
        out[4 * k + 3] = p3[o];
      }
    }
    const int repeat = std::min(linesPerRow, Frame::kHeight - y);
    for (int r = 1; r < repeat; ++r) std::memcpy(fr.pixels[y + r], out, Frame::kWidth);
    y += repeat;
    row = (row + pitch) & 0xFFFF;
  }
}

}  // namespace pc
