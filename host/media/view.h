// view.h -- where the 320x400 picture goes in a window: a centred 4:3 rectangle, and
// the integer prescale that keeps its pixels sharp before the smooth fit.
#pragma once

namespace host {

struct ViewRect {
  int x = 0, y = 0, w = 0, h = 0;  // in output pixels
};

// The largest 4:3 rectangle centred in an output of `width` x `height` pixels; the
// rest is black border. (320x400 shown at 4:3 has pixels 5:3 wide, as on the monitor.)
ViewRect Letterbox(int width, int height);

// The largest whole multiple of 320x240 centred in the output (integer scaling); an
// output smaller than 320x240 gets Letterbox's rectangle instead.
ViewRect IntegerLetterbox(int width, int height);

// Whole-number factors by which the frame is first enlarged with nearest-neighbour
// pixels, the smallest that reach the view's size, so that the smooth scaling to the
// view that follows only shrinks, by less than one step, and blurs at most one output
// pixel at the edges of each source pixel.
struct Prescale {
  int x = 1, y = 1;
};
Prescale PrescaleFor(const ViewRect& view, int frameWidth, int frameHeight);

}  // namespace host
