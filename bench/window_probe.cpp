// window_probe.cpp -- the window host measured from outside, as a person sees it: the time
// from launch to the first picture, and from a key press to the screen's answer.
//
// Usage: grotto_window_probe [PRESSES] -- GROTTO [ARGS...]
// On the X display in DISPLAY (Xvfb: no vsync, so the display adds nothing), it starts
// GROTTO, polls the screen every millisecond (XGetImage of a strip across the middle of
// the screen) and prints when the first pixel that is not black appeared. Three seconds
// after launch (faded in, landed, at rest) it presses Left through XTest PRESSES times
// (default 10): each time it notes when the press went out and when the strip first
// changed (the view turns at the next tick), then lets go and waits for the view to
// rest. It ends GROTTO with SIGTERM and prints each latency, their median and maximum.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A strip of the screen, rows y..y+h, as raw bytes.
std::string Strip(Display* display, int y, int h) {
  int width = DisplayWidth(display, DefaultScreen(display));
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, y, width, h, AllPlanes, ZPixmap);
  if (!image) return "";
  std::string bytes(image->data, static_cast<size_t>(image->bytes_per_line) * h);
  XDestroyImage(image);
  return bytes;
}

bool AllBlack(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

}  // namespace

int main(int argc, char** argv) {
  int presses = 10;
  int at = 1;
  if (at < argc && std::strcmp(argv[at], "--") != 0) presses = std::atoi(argv[at++]);
  if (at >= argc || std::strcmp(argv[at], "--") != 0 || at + 1 >= argc) {
    std::fprintf(stderr, "usage: grotto_window_probe [PRESSES] -- GROTTO [ARGS...]\n");
    return 2;
  }
  char** command = argv + at + 1;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "grotto_window_probe: cannot open the display\n");
    return 2;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "grotto_window_probe: the display has no XTEST\n");
    return 2;
  }
  const int middle = DisplayHeight(display, DefaultScreen(display)) / 2;
  const int top = DisplayHeight(display, DefaultScreen(display)) / 3;

  Clock::time_point launch = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execv(command[0], command);
    _exit(127);
  }
  // The first picture: the first poll that finds a pixel that is not black.
  double first = -1;
  while (Ms(Clock::now() - launch) < 10000) {
    if (!AllBlack(Strip(display, middle - 4, 8))) {
      first = Ms(Clock::now() - launch);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("first picture: %.1f ms after launch\n", first);

  std::this_thread::sleep_until(launch + std::chrono::seconds(3));
  KeyCode left = XKeysymToKeycode(display, XK_Left);
  std::vector<double> latencies;
  for (int i = 0; i < presses; ++i) {
    std::string rest = Strip(display, top, 8);
    Clock::time_point pressed = Clock::now();
    XTestFakeKeyEvent(display, left, True, 0);
    XFlush(display);
    double latency = -1;
    while (Ms(Clock::now() - pressed) < 1000) {
      if (Strip(display, top, 8) != rest) {
        latency = Ms(Clock::now() - pressed);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    XTestFakeKeyEvent(display, left, False, 0);
    XFlush(display);
    latencies.push_back(latency);
    std::printf("key %d: %.1f ms\n", i + 1, latency);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the view rests again
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  if (!sorted.empty()) {
    std::printf("key to screen: median %.1f ms, max %.1f ms over %zu presses\n", sorted[sorted.size() / 2],
                sorted.back(), sorted.size());
  }
  XCloseDisplay(display);
  return 0;
}
