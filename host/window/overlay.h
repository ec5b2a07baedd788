// overlay.h -- what the window host draws over the picture, never into the machine's
// frames: its short messages, "paused" and the red dot of a recording, in grotto's own
// font (the glyphs grotto-mkfont draws).
//
// An image the frame's size (320x400), so that each way of presenting scales it with
// the frame: it looks as the program's own text does. Each present blends it over the
// frame's colours where it is not clear.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/frame.h"

namespace host {

struct OverlayPixel {
  uint8_t r = 0, g = 0, b = 0;
  uint8_t a = 0;  // 0: clear .. 255: opaque
};

class Overlay {
 public:
  static constexpr int kWidth = pc::Frame::kWidth, kHeight = pc::Frame::kHeight;
  // A message's lines: at most this many characters (the font's 7-pixel advance), and lines.
  static constexpr int kColumns = 40, kLines = 3;  // (clear of the recording's dot)

  // What is drawn.
  struct Content {
    std::string message;     // at the top left, wrapped; empty: none
    bool error = false;      // the message tells of a failure
    bool paused = false;     // "paused" in the middle
    bool recording = false;  // the red dot at the top right
    bool operator==(const Content&) const = default;
  };

  Overlay();
  // Draws `content` afresh.
  void draw(const Content& content);
  bool empty() const { return used_.none(); }
  bool rowUsed(int y) const { return used_[y]; }
  const OverlayPixel* row(int y) const { return &pixels_[static_cast<size_t>(y) * kWidth]; }

  // The colour `rgb` with `p` over it.
  static void Blend(const uint8_t* rgb, OverlayPixel p, uint8_t out[3]);
  // For each pixel of row `y` that the overlay covers: put(x, rgb) with the frame's
  // colour there (a text screen's is black) and the overlay over it.
  template <typename Put>
  void blendRow(const pc::Frame& frame, int y, Put put) const {
    if (!used_[y]) return;
    static constexpr uint8_t kBlack[3] = {0, 0, 0};
    const OverlayPixel* o = row(y);
    for (int x = 0; x < kWidth; ++x) {
      if (o[x].a == 0) continue;
      uint8_t out[3];
      Blend(frame.text ? kBlack : frame.rgb(x, y), o[x], out);
      put(x, out);
    }
  }
  // `text` in lines of at most kColumns characters, broken between words (a word longer
  // than a line goes on in the next), at most kLines of them (the last ends in "..." when
  // more is left).
  static std::vector<std::string> Wrap(std::string_view text);

 private:
  void fill(int x, int y, int w, int h, OverlayPixel p);
  // One line of text from (x, y), each of the font's pixels `scale` x `scale`.
  void text(int x, int y, std::string_view line, int scale, OverlayPixel ink);
  void ellipse(int cx, int cy, int rx, int ry, OverlayPixel p);

  std::vector<OverlayPixel> pixels_;
  std::bitset<kHeight> used_;
};

}  // namespace host
