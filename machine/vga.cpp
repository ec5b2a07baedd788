// vga.cpp -- the VGA adapter model: registers, planes, DAC, retrace timing, scan-out.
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

}  // namespace

Vga::Vga(Clock& clock) : clock_(clock) {
  slot_ = clock_.add("vga", [this](Nanos due) { onEdge(due); });
  frame_.text = true;
  clock_.schedule(slot_, retraceStart(0));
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
  // The retrace lies within the lines past kDisplayLines, so bit 3 never appears without bit 0 and
  // the only results are 0x00, 0x01 and 0x09, the three that nextStatus() handles.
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
    // The index masks in this switch match the sizes of seq_, gc_ and crtc_ (8, 16 and 32), which
    // lets the data ports index them without a range check.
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
      // Register 0x11 lies outside the protected range, so bit 7 can be cleared again to reopen
      // 0x00..0x07, as VideoBiosSetMode() does.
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
  // Edges alternate: a start sets endScheduled_, and the end clears it and moves on to the next
  // frame. Times are computed from the frame number, not from the previous edge, so rounding does
  // not add up.
  if (endScheduled_) {
    endScheduled_ = false;
    ++retraceFrame_;
    clock_.schedule(slot_, retraceStart(retraceFrame_));
    return;
  }
  const uint64_t f = retraceFrame_;
  // Latched with or without a sink; a start address written after this edge shows only from the
  // next retrace start.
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
  fr.text = textMode();
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t v = dac_[i][c];
      // Widens 6 bits to 8 by repeating the top two at the bottom, so full scale stays full: 63
      // gives 252 | 3 = 255, 42 gives 168 | 2 = 170.
      fr.palette[i][c] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
  }
  if (fr.text) {
    std::memset(fr.pixels, 0, sizeof fr.pixels);
    return;
  }

  const uint8_t maxScan = crtc_[0x09];
  // Mode 0x13 sets register 0x09 to 0x41: (1 + 1) << 0 = 2 scan lines per row, so 200 rows fill
  // the 400 lines.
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
    // The row fits if its last address, (row + 79) << shift, stays below 64 KiB; with shift 2 that
    // means a row of at most 16384 - 80 = 16304.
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
        // The counter wraps at 16 bits before the shift and the plane address after it: in
        // doubleword mode counter 16384 gives 65536, which is address 0 again.
        const uint32_t o = (((row + static_cast<uint32_t>(k)) & 0xFFFF) << shift) & 0xFFFF;
        out[4 * k + 0] = p0[o];
        out[4 * k + 1] = p1[o];
        out[4 * k + 2] = p2[o];
        out[4 * k + 3] = p3[o];
      }
    }
    // A row height that does not divide 400 is cut at the bottom: with 3 lines per row the last
    // row starts at y = 399 and gets one line. Without the limit the copies would run past the
    // pixels.
    const int repeat = std::min(linesPerRow, Frame::kHeight - y);
    for (int r = 1; r < repeat; ++r) std::memcpy(fr.pixels[y + r], out, Frame::kWidth);
    y += repeat;
    // The step does not depend on the 80 clocks shown, so a pitch above 80 skips the unseen part
    // of a wider page.
    row = (row + pitch) & 0xFFFF;
  }
}

}  // namespace pc
