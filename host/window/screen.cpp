// screen.cpp -- the window, its presenting paths, and screenshots of what it shows.
#include "host/window/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/media/media.h"
#include "host/media/scale.h"
#include "host/window/capture.h"
#include "host/window/sdl_error.h"
#include "lib/icon/icon.h"
#include "lib/image/png.h"

namespace host {

namespace {

constexpr int kMaxScreenshots = 10000;  // grotto-0000.png .. grotto-9999.png
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr unsigned kGlRenderer = 0x1F01;  // glGetString's name for the driver
constexpr int kWindowIcon = 64;  // the window's own icon, pixels a side
constexpr int kBaseWidth = 320, kBaseHeight = 240;  // the picture at 4:3 and scale 1

// The window's scale on the first display: the one asked for, or the largest that fits
// (WindowScale); `notice` says so when the one asked for does not fit.
int ChooseScale(int requested, std::string& notice) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return requested > 0 ? requested : 2;
  const int scale = WindowScale(requested, usable.w, usable.h);
  if (requested > 0 && scale < requested) {
    auto size = [](int s) { return std::to_string(kBaseWidth * s) + "x" + std::to_string(kBaseHeight * s); };
    notice = "a scale of " + std::to_string(requested) + " (" + size(requested) + ") does not fit the screen's usable " +
             std::to_string(usable.w) + "x" + std::to_string(usable.h) + ": the window opens at " +
             std::to_string(scale) + " (" + size(scale) + ")";
  }
  return scale;
}

// The window's own icon (the one a window manager shows beside the desktop entry's),
// drawn as the desktop's icon files are.
void SetIcon(SDL_Window* window) {
  std::vector<uint8_t> pixels = icon::DrawIcon(kWindowIcon);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kWindowIcon, kWindowIcon, 32,
                                                            kWindowIcon * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;  // the window goes without
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// Whether the machine has a GPU the GL driver could use: a DRM device node, and no
// request for software GL.
bool HasGpu() {
  const char* software = SDL_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (software && *software && std::strcmp(software, "0") != 0) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return true;
  }
  return false;
}

// One row of the frame in colours, each pixel K times.
template <int K>
void WidenRow(const uint8_t* in, const uint32_t* colour, uint32_t* out) {
  for (int x = 0; x < pc::Frame::kWidth; ++x, out += K) {
    const uint32_t c = colour[in[x]];
    for (int j = 0; j < K; ++j) out[j] = c;
  }
}

}  // namespace

int WindowScale(int requested, int usableWidth, int usableHeight) {
  int fits = 1;
  while (kBaseWidth * (fits + 1) <= usableWidth && kBaseHeight * (fits + 1) <= usableHeight) ++fits;
  return requested > 0 ? std::min(requested, fits) : fits;
}

Screen::~Screen() {
#if GROTTO_X11
  if (xScaler_ && abandoned_) xScaler_->windowGone();
  xScaler_.reset();  // before the window its picture shows
#endif
  if (abandoned_) return;
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  if (source_) SDL_DestroyTexture(source_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool Screen::open(const ScreenOptions& options, std::string& error) {
  options_ = options;
  notice_.clear();
  const int scale = ChooseScale(options.scale, notice_);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kBaseWidth * scale, kBaseHeight * scale};
  if (options.fullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_GetDisplayBounds(0, &place);  // where it goes also without a window manager to put it there
  }
  window_ = SDL_CreateWindow("grotto", place.x, place.y, place.w, place.h, flags);
  if (!window_) {
    error = "cannot open a window: " + SdlError("SDL_CreateWindow gives no reason");
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  SetIcon(window_);
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  if (!openRenderer(error)) return false;
  return true;
}

bool Screen::openRenderer(std::string& error) {
  const std::string& present = options_.present;
  // SDL_RENDER_DRIVER in the environment asks for a renderer, as "renderer" does.
  const bool chosen = present == "renderer" || (present == "auto" && SDL_getenv("SDL_RENDER_DRIVER") != nullptr);
  // Without a GPU the GL driver can only be a software one: making its context just to
  // ask would cost a fifth of a second before the first picture.
  std::string rendererFailure = "no GPU, so no renderer was tried";
  if (present != "auto" && !chosen) rendererFailure = "--present " + present + " asks for none";
  if (chosen || (present == "auto" && HasGpu())) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) rendererFailure = "no accelerated renderer: " + SdlError("SDL_CreateRenderer gives no reason");
  }
  if (!renderer_ && chosen) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) rendererFailure = "no renderer: " + SdlError("SDL_CreateRenderer gives no reason");
  }
  if (renderer_ && !chosen && SoftwareRasteriser(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    rendererFailure = "the renderer draws on the CPU";
  }
  if (!renderer_) {
#if GROTTO_X11
    if (!chosen && present != "surface" && openXScaler()) return true;
#endif
    return openSurface(rendererFailure, error);
  }
  source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pc::Frame::kWidth,
                              pc::Frame::kHeight);
  if (!source_) {
    error = "cannot make the frame texture: " + SdlError("SDL_CreateTexture gives no reason");
    return false;
  }
  usePrescale_ = !options_.integerScaling && SDL_RenderTargetSupported(renderer_);
  SDL_SetTextureScaleMode(source_, usePrescale_ || options_.integerScaling ? SDL_ScaleModeNearest
                                                                           : SDL_ScaleModeLinear);
  return true;
}

// The window's own surface. On X it is the server's shared-memory image, which SDL
// would otherwise put in a GL texture; a display without one of its own (Wayland)
// gets a texture SDL keeps for the window.
bool Screen::openSurface(const std::string& rendererFailure, std::string& error) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_GetWindowSurface(window_)) return true;
  error = "cannot draw in the window on SDL's " + std::string(driver ? driver : "unknown") + " video driver: " +
          rendererFailure + ", and no window surface: " + SdlError("SDL_GetWindowSurface gives no reason");
  return false;
}

#if GROTTO_X11
// The X server's scaling, where the window is on X and the server can.
bool Screen::openXScaler() {
  _XDisplay* display = nullptr;
  unsigned long id = 0;
  if (!XWindowOf(window_, display, id)) return false;
  auto scaler = std::make_unique<XScaler>();
  std::string why;
  if (!scaler->open(display, id, why)) {
    if (options_.verbose) std::fprintf(stderr, "grotto: not scaling in the X server: %s\n", why.c_str());
    return false;
  }
  xScaler_ = std::move(scaler);
  return true;
}
#endif

// Whether the renderer draws on the CPU: SDL's own software renderer, or a GL driver
// that is a software rasteriser (Mesa's llvmpipe and softpipe, "Software Rasterizer").
bool Screen::SoftwareRasteriser(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
  if (!name) return false;
  return std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "Software");
}

std::string Screen::path() const {
#if GROTTO_X11
  if (xScaler_) return "the X server's scaling (MIT-SHM, RENDER)";
#endif
  if (!renderer_) return "the window's surface";
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) != 0) return "a renderer";
  return std::string("the ") + info.name + " renderer";
}

ViewRect Screen::viewIn(int width, int height) const {
  return options_.integerScaling ? IntegerLetterbox(width, height) : Letterbox(width, height);
}

void Screen::present(const pc::Frame& frame, [[maybe_unused]] bool whole, const Overlay* overlay) {
  if (overlay && overlay->empty()) overlay = nullptr;
#if GROTTO_X11
  if (xScaler_) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    xScaler_->present(frame, viewIn(w, h), w, h, whole, overlay);
    return;
  }
#endif
  if (renderer_) {
    presentRenderer(frame, overlay);
  } else {
    presentSurface(frame, overlay);
  }
}

void Screen::presentRenderer(const pc::Frame& f, const Overlay* overlay) {
  uint32_t colour[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = f.palette[i];
    colour[i] = f.text ? kOpaque : kOpaque | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
  }
  void* pixels;
  int pitch;
  if (SDL_LockTexture(source_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < pc::Frame::kHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch);
      const uint8_t* in = f.pixels[y];
      for (int x = 0; x < pc::Frame::kWidth; ++x) row[x] = colour[in[x]];
      if (overlay) {
        overlay->blendRow(f, y, [row](int x, const uint8_t* c) {
          row[x] = kOpaque | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        });
      }
    }
    SDL_UnlockTexture(source_);
  }
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  ViewRect v = viewIn(w, h);
  SDL_Rect dst{v.x, v.y, v.w, v.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_Texture* image = source_;
  if (usePrescale_ && preparePrescaled(PrescaleFor(v, pc::Frame::kWidth, pc::Frame::kHeight))) {
    SDL_SetRenderTarget(renderer_, prescaled_);
    SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    image = prescaled_;
  }
  SDL_RenderCopy(renderer_, image, nullptr, &dst);
  SDL_RenderPresent(renderer_);
}

bool Screen::preparePrescaled(Prescale p) {
  if (prescaled_ && p.x == prescale_.x && p.y == prescale_.y) return true;
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                 pc::Frame::kWidth * p.x, pc::Frame::kHeight * p.y);
  if (!prescaled_) {  // too large for the renderer, say: scale smoothly in one step
    usePrescale_ = false;
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeLinear);
    return false;
  }
  SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
  prescale_ = p;
  return true;
}

void Screen::presentSurface(const pc::Frame& f, const Overlay* overlay) {
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!s || s->format->BytesPerPixel != 4) return;
  if (s != surface_ || s->w != surfaceW_ || s->h != surfaceH_) {  // new or resized: new maps, black borders
    surface_ = s;
    surfaceW_ = s->w;
    surfaceH_ = s->h;
    view_ = viewIn(s->w, s->h);
    columnOf_.resize(static_cast<size_t>(view_.w));
    rowOf_.resize(static_cast<size_t>(view_.h));
    // Each output pixel shows the source pixel under its centre, as the X server's
    // scaling does.
    for (int x = 0; x < view_.w; ++x)
      columnOf_[x] = static_cast<int>((2 * int64_t{x} + 1) * pc::Frame::kWidth / (2 * int64_t{view_.w}));
    for (int y = 0; y < view_.h; ++y)
      rowOf_[y] = static_cast<int>((2 * int64_t{y} + 1) * pc::Frame::kHeight / (2 * int64_t{view_.h}));
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
  }
  uint32_t colour[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = f.palette[i];
    colour[i] = f.text ? SDL_MapRGB(s->format, 0, 0, 0) : SDL_MapRGB(s->format, c[0], c[1], c[2]);
  }
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  auto* base = static_cast<uint8_t*>(s->pixels);
  int lastRow = -1;
  uint32_t* last = nullptr;
  const int k = view_.w % pc::Frame::kWidth == 0 ? view_.w / pc::Frame::kWidth : 0;  // whole columns
  for (int y = 0; y < view_.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(view_.y + y) * s->pitch) + view_.x;
    if (rowOf_[y] == lastRow) {  // the same source row again
      std::memcpy(row, last, static_cast<size_t>(view_.w) * 4);
      continue;
    }
    const uint8_t* in = f.pixels[rowOf_[y]];
    if (overlay && overlay->rowUsed(rowOf_[y])) {  // the source row with the overlay over it, then scaled
      uint32_t shown[pc::Frame::kWidth];
      for (int x = 0; x < pc::Frame::kWidth; ++x) shown[x] = colour[in[x]];
      overlay->blendRow(f, rowOf_[y], [&](int x, const uint8_t* c) { shown[x] = SDL_MapRGB(s->format, c[0], c[1], c[2]); });
      for (int x = 0; x < view_.w; ++x) row[x] = shown[columnOf_[x]];
    } else if (k == 2) {  // whole columns: each source pixel k times, k known to the compiler
      WidenRow<2>(in, colour, row);
    } else if (k == 3) {
      WidenRow<3>(in, colour, row);
    } else if (k == 4) {
      WidenRow<4>(in, colour, row);
    } else {
      for (int x = 0; x < view_.w; ++x) row[x] = colour[in[columnOf_[x]]];
    }
    lastRow = rowOf_[y];
    last = row;
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  SDL_UpdateWindowSurface(window_);
}

void Screen::toggleFullscreen() {
  setFullscreen((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == 0);
}

void Screen::setFullscreen(bool on) {
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::fprintf(stderr, "grotto: fullscreen: %s\n", SdlError("SDL_SetWindowFullscreen gives no reason").c_str());
    return;
  }
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

bool SaveScreenshot(const pc::Frame& frame, int width, int height, const std::string& dir, int& next,
                    std::string& said) {
  std::error_code ec;
  for (; next < kMaxScreenshots; ++next) {
    char file[32];
    std::snprintf(file, sizeof file, "grotto-%04d.png", next);
    std::string error;
    const std::string name = CapturePath(dir, file, error);
    if (name.empty()) {
      said = "screenshot: " + error;
      return false;
    }
    if (std::filesystem::exists(name, ec) || ec) continue;
    std::vector<uint8_t> rgb = FrameRgb(frame);
    if (width == 0) {
      width = pc::Frame::kWidth;
      height = pc::Frame::kHeight;
    } else {
      rgb = ScaleTo43(rgb, width, height);
    }
    if (!image::WritePng(name, width, height, 3, rgb.data(), error)) {
      said = "screenshot: " + error;
      return false;
    }
    said = std::string("saved ") + name;
    ++next;
    return true;
  }
  said = "screenshot: grotto-0000.png to grotto-" + std::to_string(kMaxScreenshots - 1) + ".png all exist";
  return false;
}

}  // namespace host
