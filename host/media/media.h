// media.h -- the headless host's pictures: a frame's colours (for PNG screenshots) and
// a YUV4MPEG2 video of every frame scanned out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/files/output.h"
#include "machine/frame.h"

namespace host {

// Colours of a frame as 320 x 400 RGB bytes, through its own DAC palette or, when
// `palette` is given, through that 768-byte palette of 8-bit components.
std::vector<uint8_t> FrameRgb(const pc::Frame& frame, const uint8_t* palette = nullptr);

// A YUV4MPEG2 stream of 320 x 400 frames at the VGA's 70.086 Hz, 4:2:0 with full-range
// BT.601 colours, pixel aspect 5:3 so that players show the picture at 4:3.
//
// Frames are converted from their palette indices: the palette's colours once per
// palette change, and a scan-out identical to the one before is not converted again.
// Written through files::OutputFile: the file appears, complete, when close succeeds.
class Y4mWriter {
 public:
  bool open(const std::string& path, std::string& error);
  // The frame's colours through its own DAC palette or, when `palette` is given,
  // through that 768-byte palette of 8-bit components.
  bool write(const pc::Frame& frame, const uint8_t* palette = nullptr);  // false once a write failed
  bool close(std::string& error);

 private:
  void convertPalette(const uint8_t* palette);
  void convert(const pc::Frame& frame);

  files::OutputFile out_;
  std::vector<uint8_t> planes_;
  // What planes_ was converted from: the pixels and the palette's components.
  std::vector<uint8_t> lastPixels_;
  uint8_t lastPalette_[768] = {};
  bool converted_ = false;
  // Per palette index, one word: its two chroma terms biased to stay positive (Cb in
  // bits 0..26, Cr in 27..53, so four of them add in one go) and its luma (bits 56..63).
  uint64_t colour_[256] = {};
};

}  // namespace host
