// wav.cpp -- the streamed WAV writer and its header.
#include "lib/files/wav.h"

#include <array>

namespace files {
namespace {

// The 44-byte header of a PCM WAV, 8-bit mono, holding `dataBytes` of samples.
std::array<uint8_t, WavWriter::kHeaderBytes> Header(uint32_t rateHz, uint32_t dataBytes, uint32_t riffBytes) {
  std::array<uint8_t, WavWriter::kHeaderBytes> h{};
  size_t at = 0;
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<uint8_t>(t[i]);
  };
  auto u16 = [&](uint32_t v) {
    h[at++] = static_cast<uint8_t>(v);
    h[at++] = static_cast<uint8_t>(v >> 8);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  tag("RIFF"), u32(riffBytes), tag("WAVE");
  tag("fmt "), u32(16), u16(1 /* PCM */), u16(1 /* mono */), u32(rateHz), u32(rateHz /* bytes a second */),
      u16(1 /* block align */), u16(8 /* bits */);
  tag("data"), u32(dataBytes);
  return h;
}

constexpr uint32_t kStreamed = 0xFFFFFFFFu;  // "to the end of the stream"

}  // namespace

bool WavWriter::open(const std::string& path, std::string& error) {
  rate_ = 0;
  samples_ = 0;
  full_ = false;
  headerWritten_ = false;
  return out_.open(path, error);
}

bool WavWriter::write(uint32_t rateHz, const uint8_t* samples, size_t count) {
  if (!out_.isOpen()) return false;
  rate_ = rateHz;
  if (!headerWritten_) {
    // Sizes are patched at the end where the file can seek; a stream says "to the end".
    auto h = out_.seekable() ? Header(rateHz, 0, 36) : Header(rateHz, kStreamed, kStreamed);
    out_.write(h.data(), h.size());
    headerWritten_ = true;
  }
  if (count > kMaxDataBytes - samples_) {
    full_ = true;
    return false;
  }
  samples_ += count;
  return out_.write(samples, count);
}

bool WavWriter::close(std::string& error) {
  if (!out_.isOpen()) {
    error = out_.path() + ": not open for writing";
    return false;
  }
  if (full_) {
    error = out_.path() + ": the sound passed the 4 GiB a WAV file can hold; it ends there";
  }
  const uint32_t n = static_cast<uint32_t>(samples_);
  const uint32_t rate = rate_ ? rate_ : 22222;
  if (!headerWritten_) {
    auto h = Header(rate, 0, 36);  // nothing played: an empty recording
    out_.write(h.data(), h.size());
  } else if (out_.seekable()) {
    if (n & 1) out_.write("", 1);  // RIFF chunks are padded to an even length
    auto h = Header(rate, n, 36 + n + (n & 1));
    out_.overwrite(0, h.data(), h.size());
  }
  std::string commitError;
  if (!out_.commit(commitError)) {
    error = commitError;
    return false;
  }
  return !full_;
}

bool WriteWav(const std::string& path, uint32_t rateHz, const std::vector<uint8_t>& samples, std::string& error) {
  WavWriter wav;
  if (!wav.open(path, error)) return false;
  if (!wav.write(rateHz, samples.data(), samples.size()) && samples.size() > WavWriter::kMaxDataBytes) {
    error = path + ": too much sound for one WAV file";
    return false;
  }
  return wav.close(error);
}

}  // namespace files
