// media.h -- the headless host's recordings: PNG screenshots, a WAV of the sound card,
// and a YUV4MPEG2 video of every frame scanned out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/frame.h"

namespace host {

// Colours of a frame as 320 x 400 RGB bytes, through its own DAC palette or, when
// `palette` is given, through that 768-byte palette of 8-bit components.
std::vector<uint8_t> FrameRgb(const pc::Frame& frame, const uint8_t* palette = nullptr);

// Writes an 8-bit unsigned mono WAV file. False (with `error`) when it cannot.
bool WriteWav(const std::string& path, uint32_t rateHz, const std::vector<uint8_t>& samples, std::string& error);

// A YUV4MPEG2 stream of 320 x 400 frames at the VGA's 70.086 Hz, 4:2:0 with full-range
// BT.601 colours, pixel aspect 5:3 so that players show the picture at 4:3.
class Y4mWriter {
 public:
  ~Y4mWriter();
  bool open(const std::string& path, std::string& error);
  bool write(const std::vector<uint8_t>& rgb);  // 320 x 400 RGB
  bool close(std::string& error);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::vector<uint8_t> planes_;
  bool failed_ = false;
};

}  // namespace host
