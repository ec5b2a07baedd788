// video_format.cpp -- a video file's format by its name (the host's options and the
// encoder module both ask).
#include <cctype>

#include "host/media/encoder.h"

namespace host {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool VideoFormatOf(const std::string& path, VideoFormat& format, std::string& error) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : Lower(path.substr(dot));
  if (ext == ".y4m") {
    format = VideoFormat::Y4m;
  } else if (ext == ".mp4") {
    format = VideoFormat::Mp4;
  } else if (ext == ".mkv") {
    format = VideoFormat::Mkv;
  } else {
    error = path + ": a video file ends in .mp4, .mkv (H.264 with sound) or .y4m (raw frames)";
    return false;
  }
  return true;
}

}  // namespace host
