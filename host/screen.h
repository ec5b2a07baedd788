// screen.h -- the window and how frames are presented in it.
//
// The 320x400 frame is shown at 4:3, letterboxed (or at whole multiples of 320x240
// with integer scaling). Two ways to present:
//  - a GPU's renderer: the frame's colours go into a 320x400 texture, enlarged by
//    whole factors with sharp pixels and then scaled smoothly to the view;
//  - the window's own surface, when the GL driver is a software rasteriser (or there
//    is none): the frame is scaled with nearest pixels straight into the window's
//    pixels on the main thread, which under a software GL driver costs a fraction of
//    what a texture and its scaling cost there.
// SDL_RENDER_DRIVER in the environment chooses a renderer (opengl, opengles2,
// software) and its path, whatever the driver.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "host/view.h"
#include "machine/frame.h"

namespace host {

struct ScreenOptions {
  int scale = 0;               // window of scale x 320x240; 0: the largest of 4, 3, 2 that fits
  bool fullscreen = false;
  bool integerScaling = false;
};

class Screen {
 public:
  ~Screen();

  bool open(const ScreenOptions& options, std::string& error);

  // Shows `frame` (a text screen shows black) and presents it.
  void present(const pc::Frame& frame);
  void toggleFullscreen();
  SDL_Window* window() const { return window_; }
  // The presenting path, for --verbose.
  std::string path() const;

  // The display is gone: nothing of it is touched again, not even to tidy up.
  void abandon() { abandoned_ = true; }

 private:
  bool openRenderer(std::string& error);
  static bool SoftwareRasteriser(SDL_Renderer* renderer);
  ViewRect viewIn(int width, int height) const;
  void presentRenderer(const pc::Frame& frame);
  void presentSurface(const pc::Frame& frame);
  bool preparePrescaled(Prescale p);
  void setFullscreen(bool on);

  ScreenOptions options_;
  SDL_Window* window_ = nullptr;
  bool abandoned_ = false;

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

// Saves `frame` as the first grotto-NNNN.png not yet in the current directory, 320x400
// or, when `width` is not 0, at width x height with the picture at 4:3; `next` is the
// number to try first, and moves on.
void SaveScreenshot(const pc::Frame& frame, int width, int height, int& next);

}  // namespace host
