// screen.h -- the window and how frames are presented in it.
//
// The 320x400 frame is shown at 4:3, letterboxed (or at whole multiples of 320x240
// with integer scaling). Three ways to present:
//  - a GPU's renderer: the frame's colours go into a 320x400 texture, enlarged by
//    whole factors with sharp pixels and then scaled smoothly to the view;
//  - when the GL driver is a software rasteriser (or there is none), on X in a build
//    with X11's libraries: the X server's own scaling (XScaler, x11.h), with nearest
//    pixels; the main thread only writes the 320x400 frame's colours, a fifth of the
//    window's pixels at 3x;
//  - elsewhere (Wayland, a build without X11), or with present "surface": the
//    window's own surface, the frame scaled with nearest pixels into the window's
//    pixels on the main thread (on X the server's shared-memory image, on Wayland a
//    texture SDL keeps for the window).
// A software GL driver's texture and its scaling cost many times what these cost.
// "auto" chooses as above; "renderer" takes an SDL renderer whatever the driver (as
// SDL_RENDER_DRIVER in the environment does, which also names it: opengl, opengles2,
// software); "x-server" the X server's scaling where it can.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "host/media/view.h"
#include "host/window/overlay.h"
#include "machine/frame.h"
#if GROTTO_X11
#include "host/window/x11.h"
#endif

namespace host {

struct ScreenOptions {
  int scale = 0;               // window of scale x 320x240, reduced to fit; 0: as large as fits
  bool fullscreen = false;
  bool integerScaling = false;
  std::string present = "auto";  // auto, renderer, x-server or surface (kPresentPaths)
  bool verbose = false;        // say why a presenting path is not taken
};

class Screen {
 public:
  ~Screen();

  bool open(const ScreenOptions& options, std::string& error);
  // What open() has to say that is no fault: a scale reduced to fit the screen ("" for
  // nothing).
  const std::string& notice() const { return notice_; }

  // Shows `frame` (a text screen shows black) with `overlay` (if any) over it, and
  // presents it; `whole`: the window was exposed or resized, so its borders are drawn
  // again too.
  void present(const pc::Frame& frame, bool whole, const Overlay* overlay = nullptr);
  void toggleFullscreen();
  SDL_Window* window() const { return window_; }
  // The presenting path, for --verbose.
  std::string path() const;

  // The window was destroyed from outside: SDL's window and renderer are not touched
  // again, not even to tidy up; the X server's scaling lets go of what is left of it.
  void abandon() { abandoned_ = true; }

 private:
  bool openRenderer(std::string& error);
  bool openSurface(const std::string& rendererFailure, std::string& error);
  static bool SoftwareRasteriser(SDL_Renderer* renderer);
  ViewRect viewIn(int width, int height) const;
  void presentRenderer(const pc::Frame& frame, const Overlay* overlay);
  void presentSurface(const pc::Frame& frame, const Overlay* overlay);
  bool preparePrescaled(Prescale p);
  void setFullscreen(bool on);

  ScreenOptions options_;
  std::string notice_;
  SDL_Window* window_ = nullptr;
  bool abandoned_ = false;

#if GROTTO_X11
  bool openXScaler();
  std::unique_ptr<XScaler> xScaler_;  // the X server's scaling
#endif

  // The renderer path.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;     // 320x400, the frame's colours
  SDL_Texture* prescaled_ = nullptr;  // the frame enlarged by prescale_, nearest neighbour
  Prescale prescale_;
  bool usePrescale_ = false;

  // The surface path: the source column and row of each output pixel of the view.
  SDL_Surface* surface_ = nullptr;    // the one the maps were made for
  int surfaceW_ = 0, surfaceH_ = 0;
  ViewRect view_;
  std::vector<int> columnOf_, rowOf_;
};

// The window's scale on a screen whose usable area is usableWidth x usableHeight: the
// largest whole multiple of 320x240 that fits it (at least 1), or `requested` when that
// is smaller (0: no request).
int WindowScale(int requested, int usableWidth, int usableHeight);

// Saves `frame` as the first grotto-NNNN.png not yet in the capture folder `dir`
// (capture.h), 320x400 or, when `width` is not 0, at width x height with the picture at
// 4:3; `next` is the number to try first, and moves on. `said` gets what happened, for
// the person ("saved grotto-0003.png", or what failed); false when nothing was saved.
bool SaveScreenshot(const pc::Frame& frame, int width, int height, const std::string& dir, int& next,
                    std::string& said);

}  // namespace host
