// x_scaler.cpp -- the frame through a shared-memory image and the X rendering extension.
#include "host/window/x_scaler.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdint>
#include <cstring>

// Last: Xlib's macros (None, Status, Bool ...) would reach into the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

namespace host {

namespace {

constexpr int kW = pc::Frame::kWidth, kH = pc::Frame::kHeight;

// Set by the handler below while open() checks that the server can attach our memory.
bool gAttachFailed = false;
int OnAttachError(Display*, XErrorEvent*) {
  gAttachFailed = true;
  return 0;
}

// Where an 8-bit component goes in a pixel, for a mask of eight contiguous bits.
bool ShiftOf(unsigned long mask, int& shift) {
  if (mask == 0) return false;
  shift = std::countr_zero(mask);
  return (mask >> shift) == 0xFF;
}

}  // namespace

struct XScaler::State {
  Display* display = nullptr;
  XShmSegmentInfo shm{};  // two frames' images, one after the other
  XImage* image = nullptr;  // its data: the half written next
  size_t half = 0;          // bytes of one image
  int next = 0;             // the half written next
  bool attached = false;
  Pixmap pixmap = 0;
  GC gc = nullptr;
  Picture source = 0, target = 0;
  int redShift = 0, greenShift = 0, blueShift = 0;
  ViewRect view;  // the transform's

  ~State() {
    if (display) {
      if (source) XRenderFreePicture(display, source);
      if (target) XRenderFreePicture(display, target);
      if (gc) XFreeGC(display, gc);
      if (pixmap) XFreePixmap(display, pixmap);
      if (attached) XShmDetach(display, &shm);
      XSync(display, False);
    }
    if (image) {
      image->data = nullptr;  // the segment's, detached below
      XDestroyImage(image);
    }
    if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
  }

  uint8_t* row(int y) const { return reinterpret_cast<uint8_t*>(image->data) + static_cast<ptrdiff_t>(y) * image->bytes_per_line; }
};

XScaler::XScaler() = default;
XScaler::~XScaler() = default;

void XScaler::windowGone() {
  if (s_) s_->target = 0;
}

bool XScaler::open(Display* display, unsigned long window, std::string& why) {
  auto s = std::make_unique<State>();
  s->display = display;
  int event, error, major, minor;
  if (!XShmQueryExtension(display)) {
    why = "the X server has no shared memory (MIT-SHM)";
    return false;
  }
  if (!XRenderQueryExtension(display, &event, &error) || !XRenderQueryVersion(display, &major, &minor) ||
      (major == 0 && minor < 6)) {
    why = "the X server has no rendering extension 0.6 or later (RENDER)";
    return false;
  }
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    why = "cannot read the window's attributes";
    return false;
  }
  Visual* visual = attributes.visual;
  // SDL takes a direct-colour visual where there is one (for gamma ramps, left at
  // identity here): its pixels are made as a true-colour visual's are.
  if ((visual->c_class != TrueColor && visual->c_class != DirectColor) || !ShiftOf(visual->red_mask, s->redShift) ||
      !ShiftOf(visual->green_mask, s->greenShift) || !ShiftOf(visual->blue_mask, s->blueShift)) {
    why = "the window's pixels are not 8 bits a component";
    return false;
  }
  XRenderPictFormat* format = XRenderFindVisualFormat(display, visual);
  if (!format) {
    why = "the rendering extension has no format for the window";
    return false;
  }
  s->image = XShmCreateImage(display, visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr, &s->shm,
                             kW, kH);
  if (!s->image || s->image->bits_per_pixel != 32 ||
      s->image->byte_order != (std::endian::native == std::endian::little ? LSBFirst : MSBFirst)) {
    why = "the window's pixels are not 32-bit words in this machine's byte order";
    return false;
  }
  s->half = static_cast<size_t>(s->image->bytes_per_line) * kH;
  s->shm.shmid = shmget(IPC_PRIVATE, 2 * s->half, IPC_CREAT | 0600);
  if (s->shm.shmid < 0) {
    why = "no shared memory segment";
    return false;
  }
  s->shm.shmaddr = s->image->data = static_cast<char*>(shmat(s->shm.shmid, nullptr, 0));
  shmctl(s->shm.shmid, IPC_RMID, nullptr);  // gone once both sides have let go
  if (s->shm.shmaddr == reinterpret_cast<char*>(-1)) {
    s->image->data = nullptr;
    why = "cannot map the shared memory segment";
    return false;
  }
  s->shm.readOnly = True;
  // A server on another machine cannot reach the segment: it says so with an error.
  XSync(display, False);
  gAttachFailed = false;
  XErrorHandler previous = XSetErrorHandler(OnAttachError);
  const bool attached = XShmAttach(display, &s->shm) != 0;
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!attached || gAttachFailed) {
    why = "the X server cannot reach this process's shared memory (a remote display?)";
    return false;
  }
  s->attached = true;
  s->pixmap = XCreatePixmap(display, window, kW, kH, static_cast<unsigned>(attributes.depth));
  s->gc = XCreateGC(display, s->pixmap, 0, nullptr);
  XRenderPictureAttributes pad{};
  pad.repeat = RepeatPad;  // a sample that lands a hair past the edge takes the edge's colour
  s->source = XRenderCreatePicture(display, s->pixmap, format, CPRepeat, &pad);
  s->target = XRenderCreatePicture(display, window, format, 0, nullptr);
  XRenderSetPictureFilter(display, s->source, const_cast<char*>(FilterNearest), nullptr, 0);
  s_ = std::move(s);
  return true;
}

void XScaler::present(const pc::Frame& f, const ViewRect& view, int width, int height, bool whole) {
  State& s = *s_;
  if (view.w <= 0 || view.h <= 0) return;
  uint32_t colour[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = f.palette[i];
    colour[i] = f.text ? 0
                       : uint32_t{c[0]} << s.redShift | uint32_t{c[1]} << s.greenShift | uint32_t{c[2]} << s.blueShift;
  }
  // Eight indices at a time, two pixels a store: a fifth faster than one at a time.
  static_assert(kW % 8 == 0);
  auto pair = [&colour](uint64_t first, uint64_t second) {
    const uint64_t a = colour[first & 0xFF], b = colour[second & 0xFF];
    return std::endian::native == std::endian::little ? a | b << 32 : b | a << 32;
  };
  for (int y = 0; y < kH; ++y) {
    uint8_t* out = s.row(y);
    const uint8_t* in = f.pixels[y];
    for (int x = 0; x < kW; x += 8, out += 32) {
      uint64_t v;
      std::memcpy(&v, in + x, 8);
      if constexpr (std::endian::native != std::endian::little) v = __builtin_bswap64(v);
      const uint64_t p[4] = {pair(v, v >> 8), pair(v >> 16, v >> 24), pair(v >> 32, v >> 40), pair(v >> 48, v >> 56)};
      std::memcpy(out, p, sizeof p);
    }
  }
  XShmPutImage(s.display, s.pixmap, s.gc, s.image, 0, 0, 0, 0, kW, kH, False);
  if (view.w != s.view.w || view.h != s.view.h) {
    // Window pixel (i, j) of the view shows the source pixel under its centre.
    XTransform t{{{XDoubleToFixed(static_cast<double>(kW) / view.w), 0, 0},
                  {0, XDoubleToFixed(static_cast<double>(kH) / view.h), 0},
                  {0, 0, XDoubleToFixed(1)}}};
    XRenderSetPictureTransform(s.display, s.source, &t);
    s.view = view;
    whole = true;
  }
  if (whole) {
    const XRenderColor black{0, 0, 0, 0xFFFF};
    XRectangle border[4];
    int n = 0;
    auto add = [&](int x, int y, int w, int h) {
      if (w > 0 && h > 0)
        border[n++] = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                       static_cast<unsigned short>(h)};
    };
    add(0, 0, width, view.y);
    add(0, view.y + view.h, width, height - view.y - view.h);
    add(0, view.y, view.x, view.h);
    add(view.x + view.w, view.y, width - view.x - view.w, view.h);
    if (n) XRenderFillRectangles(s.display, PictOpSrc, s.target, &black, border, n);
  }
  XRenderComposite(s.display, PictOpSrc, s.source, 0, s.target, 0, 0, 0, 0, view.x, view.y,
                   static_cast<unsigned>(view.w), static_cast<unsigned>(view.h));
  // A half is written again two frames after the server was asked to read it. A round
  // trip after every second frame shows the server done with everything asked before,
  // so each half has been read by then: half the round trips of syncing every frame.
  if (s.next == 1) {
    XSync(s.display, False);
  } else {
    XFlush(s.display);
  }
  s.next ^= 1;
  s.image->data = s.shm.shmaddr + s.next * s.half;
}

}  // namespace host
