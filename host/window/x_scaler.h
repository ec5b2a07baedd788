// x_scaler.h -- presenting through the X server's own scaling: the frame's colours go
// into a 320x400 image in memory shared with the server, and the server's rendering
// extension enlarges it into the window with nearest pixels. The main thread then
// writes 512 KB a frame, not the whole window's pixels (2.7 MB at 960x720), and a
// server with a GPU scales on it.
#pragma once

#include <memory>
#include <string>

#include "host/media/view.h"
#include "machine/frame.h"

struct _XDisplay;

namespace host {

class XScaler {
 public:
  XScaler();
  ~XScaler();
  XScaler(const XScaler&) = delete;
  XScaler& operator=(const XScaler&) = delete;

  // Prepares to draw in `window` on `display`. False, with `why` and nothing held,
  // when the server lacks what it takes: shared memory it can reach (a local server),
  // the rendering extension 0.6 or later, a window of 32-bit pixels with 8 bits a
  // component.
  bool open(_XDisplay* display, unsigned long window, std::string& why);

  // `frame` (a text screen shows black) into `view` of the window, which is `width` x
  // `height`; with `whole`, the black around the view too. Frames alternate between two
  // images, and every second present waits for the server, so that neither is written
  // before the server has read it.
  void present(const pc::Frame& frame, const ViewRect& view, int width, int height, bool whole);

  // The window was destroyed from outside: its picture went with it.
  void windowGone();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace host
