// video_probe.h -- reads a video file back through FFmpeg's libraries for tests: its
// streams, every video frame's timestamp and brightness, and the decoded sound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace test {

struct VideoProbe {
  std::string error;            // empty when the file was read
  std::string videoCodec;
  int width = 0, height = 0;
  AVRational frameRate{0, 1};   // the stream's average frame rate
  AVRational sampleAspect{0, 1};
  std::vector<double> framePts;     // seconds, in decoding order of presentation
  std::vector<double> frameLuma;    // mean Y of each decoded frame (0..255), in presentation order
  bool hasAudio = false;
  int audioRate = 0;
  std::vector<float> audio;     // the decoded sound, mono (first channel)
  double audioStart = 0;        // seconds: timestamp of the first decoded sample
  double audioEnd = 0;          // seconds: the end of the last sound packet, as the container says

  double audioSeconds() const { return audioRate ? static_cast<double>(audio.size()) / audioRate : 0.0; }
};

// Reads `path`; with `decodeVideo` also decodes every frame for its brightness.
inline VideoProbe ProbeVideo(const std::string& path, bool decodeVideo = false) {
  VideoProbe p;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) {
    p.error = "cannot open " + path;
    return p;
  }
  avformat_find_stream_info(in, nullptr);
  int vi = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int ai = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVCodecContext* vdec = nullptr;
  AVCodecContext* adec = nullptr;
  if (vi >= 0) {
    AVStream* s = in->streams[vi];
    p.videoCodec = avcodec_get_name(s->codecpar->codec_id);
    p.width = s->codecpar->width;
    p.height = s->codecpar->height;
    p.frameRate = s->avg_frame_rate;
    p.sampleAspect = s->codecpar->sample_aspect_ratio;
    if (decodeVideo) {
      vdec = avcodec_alloc_context3(avcodec_find_decoder(s->codecpar->codec_id));
      avcodec_parameters_to_context(vdec, s->codecpar);
      avcodec_open2(vdec, nullptr, nullptr);
    }
  }
  if (ai >= 0) {
    AVStream* s = in->streams[ai];
    p.hasAudio = true;
    p.audioRate = s->codecpar->sample_rate;
    adec = avcodec_alloc_context3(avcodec_find_decoder(s->codecpar->codec_id));
    avcodec_parameters_to_context(adec, s->codecpar);
    adec->pkt_timebase = s->time_base;
    avcodec_open2(adec, nullptr, nullptr);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool firstAudio = true;
  auto drain = [&](AVCodecContext* dec, int index) {
    while (avcodec_receive_frame(dec, frame) == 0) {
      if (index == vi) {
        double sum = 0;
        for (int y = 0; y < frame->height; ++y) {
          for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
        }
        p.frameLuma.push_back(sum / (frame->width * frame->height));
      } else {
        if (firstAudio && frame->pts != AV_NOPTS_VALUE) {
          p.audioStart = static_cast<double>(frame->pts) * av_q2d(in->streams[ai]->time_base);
        }
        firstAudio = false;
        const float* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
        p.audio.insert(p.audio.end(), samples, samples + frame->nb_samples);
      }
    }
  };
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == vi) {
      p.framePts.push_back(static_cast<double>(packet->pts) * av_q2d(in->streams[vi]->time_base));
      if (vdec && avcodec_send_packet(vdec, packet) >= 0) drain(vdec, vi);
    } else if (packet->stream_index == ai) {
      AVRational tb = in->streams[ai]->time_base;
      p.audioEnd = std::max(p.audioEnd, static_cast<double>(packet->pts + packet->duration) * av_q2d(tb));
      if (avcodec_send_packet(adec, packet) >= 0) drain(adec, ai);
    }
    av_packet_unref(packet);
  }
  if (vdec && avcodec_send_packet(vdec, nullptr) >= 0) drain(vdec, vi);
  if (adec && avcodec_send_packet(adec, nullptr) >= 0) drain(adec, ai);
  std::sort(p.framePts.begin(), p.framePts.end());
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&vdec);
  avcodec_free_context(&adec);
  avformat_close_input(&in);
  return p;
}

}  // namespace test
