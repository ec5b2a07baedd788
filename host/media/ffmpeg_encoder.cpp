// ffmpeg_encoder.cpp -- the encoder module: H.264 and AAC into MP4 or Matroska through
// libavformat/libavcodec, fed through a queue to an encoder thread.
#include "host/media/encoder_backend.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "host/media/media.h"
#include "host/media/resampler.h"
#include "host/media/scale.h"
#include "lib/files/output.h"
#include "machine/dsp.h"

namespace host {

namespace {

// One frame lasts 800 x 449 dots of the 25.175 MHz dot clock: 359200 / 25175000 s.
constexpr AVRational kFrameTime{1796, 125875};
constexpr int kAudioRateHz = 48000;
constexpr int kAudioBitRate = 128000;
constexpr int kVideoThreads = 4;       // enough for real time at 960x720, modest on a shared machine
constexpr size_t kMaxQueuedFrames = 32;  // about half a second of frames waiting for the encoder

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Impl {
  ~Impl() { release(); }

  // --- Set-up (caller's thread) -------------------------------------------------------

  bool open(const std::string& p, VideoSize s, bool sound, const uint8_t* pal, std::string& error) {
    path = p;
    size = s;
    if (pal) palette.assign(pal, pal + 768);
    VideoFormat format;
    if (!VideoFormatOf(path, format, error)) return false;
    if (format == VideoFormat::Y4m) {
      error = path + ": raw .y4m video is written by the Y4mWriter, not the encoder";
      return false;
    }
    if (size.width % 2 || size.height % 2) {
      error = path + ": the video size must be even in both directions for H.264";
      return false;
    }
    av_log_set_level(AV_LOG_ERROR);
    int r = avformat_alloc_output_context2(&mux, nullptr, format == VideoFormat::Mp4 ? "mp4" : "matroska",
                                           path.c_str());
    if (r < 0 || !mux) return fail(error, "cannot make the container", r);
    if (!openVideo(error)) return false;
    if (sound && !openAudio(error)) return false;
    // The file is written through the project's writer: into a temporary file beside
    // the target, renamed over it when close() succeeds (a FIFO or device is written
    // in place, and an MP4 there is fragmented, as a stream cannot be sought back).
    if (!out.open(path, error)) return false;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (buffer) {
      mux->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &WritePacket,
                                   out.seekable() ? &Seek : nullptr);
    }
    if (!mux->pb) {
      av_free(buffer);
      return fail(error, "cannot make the output", AVERROR(ENOMEM));
    }
    mux->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* muxOptions = nullptr;
    if (!out.seekable() && format == VideoFormat::Mp4) av_dict_set(&muxOptions, "movflags", "frag_keyframe+empty_moov", 0);
    r = avformat_write_header(mux, &muxOptions);
    av_dict_free(&muxOptions);
    if (r >= 0 && mux->pb->error < 0) r = mux->pb->error;
    if (r < 0 && writeFailed) return out.commit(error);  // fails, saying why ("No space left on device")
    if (r < 0) return fail(error, "cannot write the header", r);
    packet = av_packet_alloc();
    worker = std::thread([this] { run(); });
    return true;
  }

  bool openVideo(std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
      error = path + ": this FFmpeg has no H.264 encoder";
      return false;
    }
    video = avcodec_alloc_context3(codec);
    video->width = size.width;
    video->height = size.height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = kFrameTime;
    video->framerate = av_inv_q(kFrameTime);
    video->sample_aspect_ratio = AVRational{1, 1};
    video->gop_size = 140;  // a key frame every 2 s
    video->thread_count = kVideoThreads;
    video->color_range = AVCOL_RANGE_MPEG;
    video->colorspace = AVCOL_SPC_SMPTE170M;
    video->color_primaries = AVCOL_PRI_SMPTE170M;
    video->color_trc = AVCOL_TRC_SMPTE170M;
    if (mux->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video->priv_data, "preset", "veryfast", 0);
    av_opt_set(video->priv_data, "crf", "20", 0);
    int r = avcodec_open2(video, codec, nullptr);
    if (r < 0) return fail(error, "cannot start the H.264 encoder", r);
    videoStream = avformat_new_stream(mux, nullptr);
    avcodec_parameters_from_context(videoStream->codecpar, video);
    videoStream->time_base = kFrameTime;
    videoStream->avg_frame_rate = video->framerate;
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;

    picture = av_frame_alloc();
    picture->format = video->pix_fmt;
    picture->width = size.width;
    picture->height = size.height;
    if (av_frame_get_buffer(picture, 0) < 0) return fail(error, "out of memory", AVERROR(ENOMEM));
    toYuv = sws_getContext(size.width, size.height, AV_PIX_FMT_RGB24, size.width, size.height, AV_PIX_FMT_YUV420P,
                           SWS_POINT, nullptr, nullptr, nullptr);
    if (!toYuv) return fail(error, "cannot convert the colours", AVERROR(EINVAL));
    // Full-range RGB in, limited-range BT.601 out.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(toYuv, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    return true;
  }

  bool openAudio(std::string& error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
      error = path + ": this FFmpeg has no AAC encoder";
      return false;
    }
    audio = avcodec_alloc_context3(codec);
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = kAudioRateHz;
    audio->bit_rate = kAudioBitRate;
    audio->time_base = AVRational{1, kAudioRateHz};
    av_channel_layout_default(&audio->ch_layout, 1);
    if (mux->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(audio, codec, nullptr);
    if (r < 0) return fail(error, "cannot start the AAC encoder", r);
    audioStream = avformat_new_stream(mux, nullptr);
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    audioStream->time_base = audio->time_base;
    frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    sound = av_frame_alloc();
    return true;
  }

  bool fail(std::string& error, const char* what, int code) {
    error = path + ": " + what + " (" + AvError(code) + ")";
    return false;
  }

  void release() {
    if (worker.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
      }
      wakeWorker.notify_all();
      worker.join();
    }
    if (mux && mux->pb) {
      av_freep(&mux->pb->buffer);
      avio_context_free(&mux->pb);
    }
    avformat_free_context(mux);
    mux = nullptr;
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    sws_freeContext(toYuv);
    toYuv = nullptr;
  }

  // --- The queue (CPU thread in, encoder thread out) ------------------------------------

  struct Message {
    std::unique_ptr<pc::Frame> frame;  // a frame, or else sound:
    pc::Nanos time = 0, period = 0;
    std::vector<uint8_t> bytes;
  };

  void push(Message m) {
    std::unique_lock<std::mutex> lock(mutex);
    bool isFrame = m.frame != nullptr;
    if (isFrame) wakeProducer.wait(lock, [&] { return queuedFrames < kMaxQueuedFrames || failed; });
    if (failed) return;
    if (isFrame) ++queuedFrames;
    queue.push_back(std::move(m));
    lock.unlock();
    wakeWorker.notify_one();
  }

  std::unique_ptr<pc::Frame> spareFrame() {
    std::lock_guard<std::mutex> lock(mutex);
    if (spares.empty()) return std::make_unique<pc::Frame>();
    std::unique_ptr<pc::Frame> f = std::move(spares.back());
    spares.pop_back();
    return f;
  }

  void run() {
    for (;;) {
      Message m;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wakeWorker.wait(lock, [&] { return !queue.empty() || closing; });
        if (queue.empty()) break;
        m = std::move(queue.front());
        queue.pop_front();
        ++inFlight;
      }
      bool ok = m.frame ? encodeFrame(*m.frame) : addSound(m.time, m.period, m.bytes);
      std::lock_guard<std::mutex> lock(mutex);
      --inFlight;
      if (m.frame) {
        --queuedFrames;
        spares.push_back(std::move(m.frame));
      }
      if (!ok) failed = true;
      wakeProducer.notify_all();
      if (failed) break;
    }
    if (!failed && !finish()) failed = true;
  }

  // --- Encoding (encoder thread) ----------------------------------------------------------

  bool encodeFrame(const pc::Frame& f) {
    if (!started) {
      started = true;
      firstFrame = f.number;
      origin = f.time;
      for (Message& m : early) {
        if (!addSound(m.time, m.period, m.bytes)) return false;
      }
      early.clear();
    }
    std::vector<uint8_t> rgb = FrameRgb(f, palette.empty() || f.text ? nullptr : palette.data());
    std::vector<uint8_t> scaled = ScaleTo43(rgb, size.width, size.height);
    if (av_frame_make_writable(picture) < 0) return broke("out of memory", AVERROR(ENOMEM));
    const uint8_t* src[1] = {scaled.data()};
    int stride[1] = {3 * size.width};
    sws_scale(toYuv, src, stride, 0, size.height, picture->data, picture->linesize);
    picture->pts = static_cast<int64_t>(f.number - firstFrame);
    return send(video, videoStream, picture);
  }

  // Places the card's bytes on the sound track by their machine time.
  bool addSound(pc::Nanos time, pc::Nanos period, const std::vector<uint8_t>& bytes) {
    if (!audio) return true;
    if (!started) {  // no frame yet to count time from
      early.push_back(Message{nullptr, time, period, bytes});
      return true;
    }
    if (period == 0) return true;
    if (period != resamplerPeriod) {
      // A new card rate: what came before is resampled, the new bytes continue from
      // the sound track's end at the exact ratio of the new period to 1 / 48 kHz.
      anchorTime = origin + static_cast<pc::Nanos>(static_cast<unsigned __int128>(queuedSamples()) *
                                                    1'000'000'000 / kAudioRateHz);
      anchorIndex = 0;
      uint64_t num = uint64_t{kAudioRateHz} * period, den = 1'000'000'000;
      uint64_t g = std::gcd(num, den);
      num /= g;
      den /= g;
      while (num > UINT32_MAX || den > UINT32_MAX) {
        num = (num + 1) / 2;
        den = (den + 1) / 2;
      }
      resampler = std::make_unique<Resampler>(static_cast<uint32_t>(den), static_cast<uint32_t>(num));
      resamplerPeriod = period;
    }
    // Index of the first byte on this period's grid from the anchor; silence fills a
    // gap, bytes from before the track's end (before the first frame) are dropped.
    int64_t index = time >= anchorTime ? static_cast<int64_t>((time - anchorTime + period / 2) / period)
                                       : -static_cast<int64_t>((anchorTime - time + period / 2) / period);
    size_t skip = 0;
    if (index > anchorIndex) {
      std::vector<uint8_t> silence(static_cast<size_t>(index - anchorIndex), pc::Dsp::kSilence);
      resampler->process(silence.data(), silence.size(), pcm);
      anchorIndex = index;
    } else if (index < anchorIndex) {
      skip = static_cast<size_t>(std::min<int64_t>(anchorIndex - index, static_cast<int64_t>(bytes.size())));
    }
    resampler->process(bytes.data() + skip, bytes.size() - skip, pcm);
    anchorIndex += static_cast<int64_t>(bytes.size() - skip);
    return drainPcm(false);
  }

  // Samples of the sound track made so far (encoded or waiting in `pcm`).
  int64_t queuedSamples() const { return audioPts + static_cast<int64_t>(pcm.size()); }

  // Sends whole AAC frames of `pcm`; at the end also the last, shorter one.
  bool drainPcm(bool last) {
    size_t used = 0;
    while (pcm.size() - used >= static_cast<size_t>(frameSize) || (last && used < pcm.size())) {
      int n = static_cast<int>(std::min(pcm.size() - used, static_cast<size_t>(frameSize)));
      av_frame_unref(sound);
      sound->format = audio->sample_fmt;
      sound->sample_rate = audio->sample_rate;
      av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
      bool smallLast = (audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
      sound->nb_samples = n < frameSize && !smallLast ? frameSize : n;
      if (av_frame_get_buffer(sound, 0) < 0) return broke("out of memory", AVERROR(ENOMEM));
      float* out = reinterpret_cast<float*>(sound->data[0]);
      std::copy(pcm.begin() + static_cast<ptrdiff_t>(used), pcm.begin() + static_cast<ptrdiff_t>(used + n), out);
      std::fill(out + n, out + sound->nb_samples, 0.0f);
      sound->pts = audioPts;
      audioPts += n;
      used += static_cast<size_t>(n);
      if (!send(audio, audioStream, sound)) return false;
    }
    pcm.erase(pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(used));
    return true;
  }

  // Sends a frame (nullptr: the end) and writes every packet the encoder has ready.
  bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) return broke("encoding failed", r);
    for (;;) {
      r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return broke("encoding failed", r);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(mux, packet);
      if (r < 0) return broke("write failed", r);
    }
  }

  bool finish() {
    if (audio && !drainPcm(true)) return false;
    if (!send(video, videoStream, nullptr)) return false;
    if (audio && !send(audio, audioStream, nullptr)) return false;
    int r = av_write_trailer(mux);
    if (r < 0) return broke("write failed", r);
    avio_flush(mux->pb);
    if (mux->pb->error < 0) return broke("write failed", mux->pb->error);
    return true;
  }

  // The muxer's output, into `out` at `position`: bytes before the end overwrite what
  // is there, bytes at the end are appended.
  static int WritePacket(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<Impl*>(opaque);
    const uint64_t end = self->out.written();
    const uint64_t at = static_cast<uint64_t>(self->position);
    size_t before = at >= end ? 0 : static_cast<size_t>(std::min<uint64_t>(end - at, static_cast<uint64_t>(size)));
    bool ok = at <= end && (before == 0 || self->out.overwrite(at, data, before)) &&
              (before == static_cast<size_t>(size) || self->out.write(data + before, static_cast<size_t>(size) - before));
    if (!ok) {
      self->writeFailed = true;
      return AVERROR(EIO);
    }
    self->position += size;
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(opaque);
    const auto end = static_cast<int64_t>(self->out.written());
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return end;
      case SEEK_SET: break;
      case SEEK_CUR: offset += self->position; break;
      case SEEK_END: offset += end; break;
      default: return AVERROR(EINVAL);
    }
    if (offset < 0 || offset > end) return AVERROR(EINVAL);
    self->position = offset;
    return offset;
  }

  bool broke(const char* what, int code) {
    std::lock_guard<std::mutex> lock(errorMutex);
    if (workerError.empty()) workerError = path + ": " + what + " (" + AvError(code) + ")";
    return false;
  }

  std::string path;
  VideoSize size;
  std::vector<uint8_t> palette;

  AVFormatContext* mux = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* toYuv = nullptr;
  static constexpr int kIoBufferBytes = 1 << 16;
  files::OutputFile out;
  int64_t position = 0;      // where the muxer writes next
  bool writeFailed = false;  // a write to `out` failed: its commit tells why
  int frameSize = 1024;

  // Encoder thread's own.
  bool started = false;          // a frame has come: the time origin is known
  uint64_t firstFrame = 0;       // its number
  pc::Nanos origin = 0;          // its machine time: time 0 of the file
  std::vector<Message> early;    // sound before the first frame
  std::unique_ptr<Resampler> resampler;
  pc::Nanos resamplerPeriod = 0;
  pc::Nanos anchorTime = 0;      // machine time of sound byte index 0 at this period
  int64_t anchorIndex = 0;       // index of the next byte on the sound track
  std::vector<float> pcm;        // resampled, not yet encoded
  int64_t audioPts = 0;          // 48 kHz samples encoded

  std::mutex errorMutex;
  std::string workerError;

  std::thread worker;
  std::mutex mutex;
  std::condition_variable wakeWorker, wakeProducer;
  std::deque<Message> queue;
  std::vector<std::unique_ptr<pc::Frame>> spares;
  size_t queuedFrames = 0;
  size_t inFlight = 0;  // messages taken from the queue, not yet done
  bool closing = false;
  bool failed = false;
};

class FfmpegEncoder final : public EncoderBackend {
 public:
  bool open(const std::string& path, VideoSize size, bool sound, const uint8_t* palette,
            std::string& error) override {
    impl_ = std::make_unique<Impl>();
    if (!impl_->open(path, size, sound, palette, error)) {
      impl_.reset();  // the writer's temporary file goes with it
      return false;
    }
    return true;
  }

  void frame(const pc::Frame& frame) override {
    if (!impl_) return;
    std::unique_ptr<pc::Frame> copy = impl_->spareFrame();
    *copy = frame;
    impl_->push(Impl::Message{std::move(copy), 0, 0, {}});
  }

  void drain() override {
    if (!impl_) return;
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->wakeProducer.wait(lock, [&] { return (impl_->queue.empty() && impl_->inFlight == 0) || impl_->failed; });
  }

  void samples(pc::Nanos time, pc::Nanos period, const uint8_t* data, size_t count) override {
    if (!impl_ || !impl_->audio) return;
    impl_->push(Impl::Message{nullptr, time, period, std::vector<uint8_t>(data, data + count)});
  }

  bool close(std::string& error) override {
    if (!impl_) return true;
    impl_->release();
    bool ok = impl_->workerError.empty() && !impl_->failed;
    if (ok) {
      ok = impl_->out.commit(error);
    } else if (!impl_->writeFailed || impl_->out.commit(error)) {
      error = impl_->workerError.empty() ? impl_->path + ": encoding failed" : impl_->workerError;
    }
    impl_.reset();  // a file not committed is abandoned
    return ok;
  }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace

}  // namespace host

extern "C" [[gnu::visibility("default")]] host::EncoderBackend* GrottoMakeEncoder() {
  return new host::FfmpegEncoder;
}
