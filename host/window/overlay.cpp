// overlay.cpp -- the window's messages, "paused" and the recording's dot, drawn in grotto's glyphs.
#include "host/window/overlay.h"

#include <algorithm>
#include <array>

#include "tools/mkfont/glyphs.h"

namespace host {

namespace {

constexpr int kAdvance = mkfont::kBodyWidth + 2;  // as the program's own text
constexpr int kLineRows = mkfont::kBodyRows + 2;
constexpr int kMargin = 4, kPadding = 3;

constexpr OverlayPixel kShade{0, 0, 0, 170};
constexpr OverlayPixel kInk{255, 255, 255, 255};
constexpr OverlayPixel kErrorInk{255, 150, 120, 255};
constexpr OverlayPixel kRed{225, 25, 25, 255};
constexpr OverlayPixel kRing{0, 0, 0, 200};

// The glyph sheet's shapes by character code; a code the sheet does not draw gets the
// stand-in (a hollow box).
const std::array<mkfont::Shape, 128>& Shapes() {
  // Built once, at the first call. If the sheet cannot be had, the table stays blank and text
  // draws nothing.
  static const std::array<mkfont::Shape, 128> shapes = [] {
    std::array<mkfont::Shape, 128> s{};
    std::vector<mkfont::DesignedGlyph> glyphs;
    std::string error;
    if (!mkfont::DesignedGlyphs(glyphs, error)) return s;  // the sheet is checked by its own tests
    mkfont::Shape standIn{};
    for (const mkfont::DesignedGlyph& g : glyphs) {
      if (g.code == mkfont::kStandIn) standIn = g.shape;
    }
    s.fill(standIn);
    s[' '] = mkfont::Shape{};
    for (const mkfont::DesignedGlyph& g : glyphs) s[static_cast<unsigned char>(g.code)] = g.shape;
    return s;
  }();
  return shapes;
}

// The gap after the last character is not counted: "paused" at scale 2 is (6 * 7 - 2) * 2 = 80
// pixels.
int TextWidth(std::string_view line, int scale) {
  return line.empty() ? 0 : (static_cast<int>(line.size()) * kAdvance - 2) * scale;
}

}  // namespace

Overlay::Overlay() : pixels_(static_cast<size_t>(kWidth) * kHeight) {}

// Adding 127 before the division rounds to the nearest value. Alpha 255 gives `p` exactly; black
// at alpha 170 over white gives (255 * 85 + 127) / 255 = 85.
void Overlay::Blend(const uint8_t* rgb, OverlayPixel p, uint8_t out[3]) {
  const unsigned a = p.a, keep = 255 - a;
  out[0] = static_cast<uint8_t>((rgb[0] * keep + p.r * a + 127) / 255);
  out[1] = static_cast<uint8_t>((rgb[1] * keep + p.g * a + 127) / 255);
  out[2] = static_cast<uint8_t>((rgb[2] * keep + p.b * a + 127) / 255);
}

// Fills `line` word by word and moves it to `lines` when the next word does not fit. Only spaces
// separate words, and a run of them counts as one.
std::vector<std::string> Overlay::Wrap(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.find(' ', i);
    std::string_view word = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    i += word.size();
    while (!word.empty()) {
      // The 1 is the joining space: after 35 characters a word of 4 still fits in 40, one of 5
      // starts a new line.
      if (!line.empty() && line.size() + 1 + word.size() > kColumns) {
        lines.push_back(line);
        line.clear();
      }
      // A word of 100 characters gives two full lines and leaves 20, which later words may join.
      if (line.empty() && word.size() > kColumns) {  // a word longer than a line goes on in the next
        lines.emplace_back(word.substr(0, kColumns));
        word.remove_prefix(kColumns);
        continue;
      }
      if (!line.empty()) line += ' ';
      line += word;
      word = {};
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (lines.size() > kLines) {
    lines.resize(kLines);
    std::string& last = lines.back();
    // Cut to 37 characters at most, so that the dots still fit in kColumns.
    last = last.substr(0, std::min<size_t>(last.size(), kColumns - 3)) + "...";
  }
  return lines;
}

// Overwrites pixels rather than blending them, so what is drawn later wins. The clipping keeps
// every index inside the image, and a row is marked used only when some of its pixels are written.
void Overlay::fill(int x, int y, int w, int h, OverlayPixel p) {
  const int x0 = std::max(0, x), x1 = std::min(kWidth, x + w);
  for (int row = std::max(0, y); row < std::min(kHeight, y + h); ++row) {
    for (int c = x0; c < x1; ++c) pixels_[static_cast<size_t>(row) * kWidth + c] = p;
    if (x0 < x1) used_[row] = true;
  }
}

void Overlay::text(int x, int y, std::string_view line, int scale, OverlayPixel ink) {
  const auto& shapes = Shapes();
  for (size_t i = 0; i < line.size(); ++i) {
    // The mask keeps the index inside the 128 shapes: byte 0xE9 draws as 0x69, an "i".
    const mkfont::Shape& shape = shapes[static_cast<unsigned char>(line[i]) & 0x7F];
    for (int row = 0; row < mkfont::kBodyRows; ++row) {
      for (int column = 0; column < mkfont::kBodyWidth; ++column) {
        if (shape[row][column]) {
          fill(x + (static_cast<int>(i) * kAdvance + column) * scale, y + row * scale, scale, scale, ink);
        }
      }
    }
  }
}

// The ellipse's equation multiplied through by rx² * ry², which keeps it in whole numbers. With
// radii 7 and 11 the point (7, 0) is just inside, at 49 * 121 = 5929 on both sides.
void Overlay::ellipse(int cx, int cy, int rx, int ry, OverlayPixel p) {
  for (int y = -ry; y <= ry; ++y) {
    for (int x = -rx; x <= rx; ++x) {
      if (x * x * ry * ry + y * y * rx * rx <= rx * rx * ry * ry) fill(cx + x, cy + y, 1, 1, p);
    }
  }
}

void Overlay::draw(const Content& content) {
  // Pixels and row marks are cleared together, since empty() and blendRow() go by the marks alone.
  std::fill(pixels_.begin(), pixels_.end(), OverlayPixel{});
  used_.reset();
  if (!content.message.empty()) {
    const std::vector<std::string> lines = Wrap(content.message);
    int width = 0;
    for (const std::string& l : lines) width = std::max(width, TextWidth(l, 1));
    // The 2 taken off is the last line's gap, so the padding is even. A full line's box ends at 4
    // + 278 + 6 = 288, short of the dot's ring, which starts at 299.
    fill(kMargin, kMargin, width + 2 * kPadding, static_cast<int>(lines.size()) * kLineRows + 2 * kPadding - 2, kShade);
    for (size_t i = 0; i < lines.size(); ++i) {
      text(kMargin + kPadding, kMargin + kPadding + static_cast<int>(i) * kLineRows, lines[i], 1,
           content.error ? kErrorInk : kInk);
    }
  }
  if (content.paused) {
    const std::string_view title = "paused", hint = "P goes on";
    const int titleWidth = TextWidth(title, 2), hintWidth = TextWidth(hint, 1);
    const int width = std::max(titleWidth, hintWidth) + 4 * kPadding;
    // The title at double height, one line for the hint, and padding above, between and below.
    const int height = 2 * mkfont::kBodyRows + kLineRows + 3 * kPadding;
    const int x = (kWidth - width) / 2, y = (kHeight - height) / 2;
    fill(x, y, width, height, kShade);
    text((kWidth - titleWidth) / 2, y + kPadding, title, 2, kInk);
    text((kWidth - hintWidth) / 2, y + 2 * kPadding + 2 * mkfont::kBodyRows, hint, 1, kInk);
  }
  if (content.recording) {
    // Round as shown: a frame pixel is 5/3 as wide as it is tall at 4:3.
    ellipse(kWidth - 14, 16, 7, 11, kRing);
    ellipse(kWidth - 14, 16, 6, 10, kRed);
  }
}

}  // namespace host
