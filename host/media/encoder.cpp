// encoder.cpp -- VideoEncoder's front: the encoder module, loaded the first time it is
// needed, does the work.
#include "host/media/encoder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

#include "host/media/encoder_backend.h"
#include "lib/files/executable.h"

namespace host {

namespace {

// The module beside the executable (the build puts it there), else where an installed
// grotto has it (lib/grotto under its prefix), else in the build tree that made this
// executable (test programs live further down it).
std::string ModulePath() {
  const std::string dir = files::ExecutableDirectory();
  if (!dir.empty()) {
    const std::string installed = dir + "/" GROTTO_MODULE_FROM_EXE "/" + kEncoderModule;
    for (const std::string& path : {dir + "/" + kEncoderModule, installed}) {
      if (access(path.c_str(), R_OK) == 0) return path;
    }
  }
  return std::string(GROTTO_ENCODER_DIR) + "/" + kEncoderModule;
}

// The module's entry, loaded once; null with `error` when it cannot be.
MakeEncoder LoadEncoder(std::string& error) {
  if (!kVideoEncoderBuilt) {
    error = "this grotto was built without FFmpeg's libraries: no .mp4 or .mkv video (a .y4m video is raw frames)";
    return nullptr;
  }
  static std::once_flag once;
  static MakeEncoder make = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    const std::string path = ModulePath();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept for the process's life
    if (!module) {
      const char* why = dlerror();
      failure = "cannot load the video encoder (" + std::string(why ? why : path) + ")";
      return;
    }
    make = reinterpret_cast<MakeEncoder>(dlsym(module, kEncoderEntry));
    if (!make) failure = "cannot load the video encoder: " + path + " has no " + kEncoderEntry;
  });
  if (!make) error = failure;
  return make;
}

}  // namespace

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::open(const std::string& path, VideoSize size, bool sound, const uint8_t* palette,
                        std::string& error) {
  backend_.reset();
  MakeEncoder make = LoadEncoder(error);
  if (!make) return false;
  std::unique_ptr<EncoderBackend> backend(make());
  if (!backend->open(path, size, sound, palette, error)) return false;
  backend_ = std::move(backend);
  return true;
}

void VideoEncoder::frame(const pc::Frame& frame) {
  if (backend_) backend_->frame(frame);
}

void VideoEncoder::samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) {
  if (backend_) backend_->samples(time, period, data, count);
}

void VideoEncoder::drain() {
  if (backend_) backend_->drain();
}

bool VideoEncoder::close(std::string& error) {
  if (!backend_) return true;
  bool ok = backend_->close(error);
  backend_.reset();
  return ok;
}

}  // namespace host
