// sources.cpp -- sound sources that follow the view's distance, and the voice monitor.
#include "sound/sources.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/world.h"
#include "display/text.h"
#include "sound/mixing.h"
#include "sound/voice.h"

SoundSourceRecord SoundSource[kSoundSourceCount];
uint8_t nextVoice;

namespace {

constexpr int kCellShift = 10;  // 1/1024 cell to whole cells

// Whole map cells between two coordinates (the absolute value taken before the shift).
int64_t Cells(int32_t a, int32_t b) { return std::llabs(static_cast<int64_t>(a) - b) >> kCellShift; }

// A free effect voice from nextVoice on; after 32 busy ones the one it started with.
uint8_t FindVoice() {
  if (nextVoice < kFirstEffectVoice || nextVoice >= kVoiceCount) nextVoice = kFirstEffectVoice;
  for (int tries = 0; tries < kVoiceCount - kFirstEffectVoice; ++tries) {
    if (!IsVoiceActive(nextVoice)) break;
    nextVoice = static_cast<uint8_t>(nextVoice + 1 == kVoiceCount ? kFirstEffectVoice : nextVoice + 1);
  }
  return nextVoice;
}

}  // namespace

void UpdateSoundSources() {
  for (SoundSourceRecord& s : SoundSource) {
    if (!s.active) continue;
    const int64_t dx = Cells(ViewPose.x, s.x);
    const int64_t dy = Cells(ViewPose.y, s.y);
    const auto d = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    int64_t level = s.loudness - kLoudnessPerCell * d;
    if (level <= 0) {
      if (s.hasVoice) {
        StopVoice(s.voice);
        s.hasVoice = 0;
      }
      continue;
    }
    level = std::min<int64_t>(level, kFullLoudness);
    if (!s.hasVoice) {
      s.voice = FindVoice();
      s.hasVoice = 1;
      StartVoice(s.voice, s.instrument, s.note, 0);  // starts silent and fades in
    }
    SetVoiceVolume(s.voice, static_cast<uint8_t>(std::max<int64_t>(level >> 8, 1)));
  }
}

void InitSoundSources() {
  nextVoice = kFirstEffectVoice;
  constexpr int32_t kCell = 1024;
  SoundSource[0] = {1, 0, 0, 932 * kCell, 226 * kCell, 160 * kCell, 65536, 64, 41};
  SoundSource[1] = {1, 0, 0, 164 * kCell, 1130 * kCell, 160 * kCell, 32768, 65, 33};
  SoundSource[2] = {1, 0, 0, 128 * kCell, 128 * kCell, 160 * kCell, 16128, 66, 21};
}

void ShowVoices() {
  constexpr int32_t kLineHeight = 10;
  int32_t y = 0;
  for (int i = 0; i < kVoiceCount; ++i) {
    const VoiceRecord& v = Voice[i];
    if (!v.active) continue;
    DrawNumber(0, y, static_cast<uint32_t>(i), 2, kAlignLeft);
    DrawNumber(40, y, static_cast<uint32_t>(v.volume >> 8), 2, kAlignLeft);
    if (v.volumeSlide != kSlideIdle) DrawString(80, y, "Volume Slide", kAlignLeft);
    y += kLineHeight;
  }
}
