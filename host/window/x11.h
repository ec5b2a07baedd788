// x11.h -- what the window does on X alone: presenting through the X server's own
// scaling, and noticing a window destroyed from outside or a display connection lost.
// This file and x11.cpp are built only where X11's libraries are (GROTTO_X11);
// elsewhere the window draws through SDL alone, and SDL tells of a display lost.
//
// XScaler: the frame's colours go into a 320x400 image in memory shared with the
// server, and the server's rendering extension enlarges it into the window with
// nearest pixels. The main thread then writes 512 KB a frame, not the whole window's
// pixels (2.7 MB at 960x720), and a server with a GPU scales on it.
//
// The connection, watched:
//  - XCatchErrors(), before SDL's video starts: Xlib's error handlers. An error that
//    names a window or drawable that no longer exists means the window was destroyed
//    from outside: `windowLost` is set. Other errors are told on stderr with `verbose`.
//  - XWatch(), once the window is open, when it is on X: a connection that breaks calls
//    `lost` from inside Xlib (it must not return); the window's DestroyNotify comes as
//    an SDL_SYSWMEVENT that XDestroys() knows; and the main thread waits in XWait(), on
//    the connection and on XWake(), instead of in SDL_WaitEvent, whose wake-up from
//    another thread is a message through the server (some 50 us of the pushing
//    thread's time per frame, and a round trip).
#pragma once

#include <SDL.h>

#include <atomic>
#include <memory>
#include <string>

#include "host/media/view.h"
#include "host/window/overlay.h"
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

  // `frame` (a text screen shows black), with `overlay` (if any) over it, into `view`
  // of the window, which is `width` x `height`; with `whole`, the black around the view too. Frames alternate between two
  // images, and every second present waits for the server, so that neither is written
  // before the server has read it.
  void present(const pc::Frame& frame, const ViewRect& view, int width, int height, bool whole,
               const Overlay* overlay);

  // The window was destroyed from outside: its picture went with it.
  void windowGone();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The X display and window of an SDL window on X; false elsewhere.
bool XWindowOf(SDL_Window* window, _XDisplay*& display, unsigned long& id);

void XCatchErrors(std::atomic<bool>* windowLost, bool verbose);
// False when `window` is not on X (nothing is watched then).
bool XWatch(SDL_Window* window, void (*lost)());
// Whether `e` is the DestroyNotify of the watched window.
bool XDestroys(const SDL_Event& e);
// Waits up to `ms` (-1: as long as it takes) for input from the server or an XWake();
// false at once when it cannot (nothing watched, or no eventfd): SDL's wait is the way.
bool XWait(int ms);
// Any thread: ends an XWait() now, or the next one at once.
void XWake();

}  // namespace host
