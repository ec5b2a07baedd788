// tracker.cpp -- WalkTrackerSong: libxmp plays the module frame by frame; its report of
// each channel (period, sample position, volume, the row's event) becomes what the
// channel sounds, with the sample restarts found from the positions and the rate from
// the period.
#include "tools/mkmusic/tracker.h"

#if GROTTO_TRACKER_IMPORT
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#endif

namespace mkmusic {

#if GROTTO_TRACKER_IMPORT
namespace {

// libxmp's effect numbers in an event that this walk looks at (its own numbering,
// the same for every format it reads).
constexpr int kFxVibrato = 0x04, kFxVibratoVolumeSlide = 0x06, kFxTremolo = 0x07, kFxFineVibrato = 0xac;

constexpr int kPeriodScale = 4096;         // libxmp's periods are 4096ths
constexpr double kPalClock = 3546895;       // Hz: Amiga periods (MOD and its kin) play at this clock / period
constexpr double kPcClock = 8363.0 * 428;   // Hz: the other formats' periods, 428 being C at 8363 Hz
constexpr int kWalkRate = 8000;             // Hz at which libxmp mixes while it walks (its sound is not used)

// ProTracker's periods of its lowest octave, C-1 to B-1, for finetunes 0..7, -8..-1.
// A MOD's note plays its octave's period halved once per octave above (to a fraction),
// and never below 113 within ProTracker's three octaves. libxmp plays equal-tempered
// periods instead; the walk puts a MOD's notes back on these.
constexpr int kProTrackerPeriods[16][12] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453}, {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447}, {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441}, {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434}, {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480}, {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474}, {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467}, {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460}, {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457},
};
constexpr int kProTrackerC1 = 48;       // libxmp's note number of ProTracker's C-1
constexpr int kProTrackerNotes = 36;    // C-1 .. B-3
constexpr double kProTrackerLowest = 113;
constexpr int kFinetuneSteps = 16;      // libxmp's finetune units (1/128 semitone) in a ProTracker finetune step

// Scream Tracker 3's periods of one octave, from which it makes an S3M's periods in
// whole units, where libxmp plays them equal-tempered.
constexpr int kScreamTrackerPeriods[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};

// The ratio by which ProTracker's period for libxmp's `note` at finetune `fin` (1/128
// semitone) lies below the equal-tempered one libxmp plays: the rate to multiply by.
double ProTrackerRatio(int note, int fin) {
  const int finetune = static_cast<int>(std::lround(double(fin) / kFinetuneSteps));
  const int i = note - kProTrackerC1;
  const int octave = i >= 0 ? i / 12 : -((11 - i) / 12);
  double period = kProTrackerPeriods[finetune & 15][i - 12 * octave] * std::exp2(-octave);
  if (i >= 0 && i < kProTrackerNotes) period = std::max(period, kProTrackerLowest);
  const double equal = 428 * std::exp2(-(note - 60) / 12.0 - finetune / 96.0);
  return equal / period;
}

// The rate (frames a second) at which Scream Tracker 3 plays libxmp's `note` of a
// sample tuned to `c2spd` Hz at C-4: its period in whole units, shifted down by the
// octave, 14317056 Hz over that.
double ScreamTrackerRate(int note, uint32_t c2spd) {
  const int k = ((note % 12) + 12) % 12, octave = note / 12 - 1;
  const uint64_t base = uint64_t{8363} * 16 * kScreamTrackerPeriods[k] / std::max<uint32_t>(c2spd, 1);
  const uint64_t period = octave >= 0 ? base >> octave : base << -octave;
  return period ? 14317056.0 / double(period) : 0;
}

// An S3M's sample rates at C-4, by instrument, from the file's instrument headers.
std::vector<uint32_t> ScreamTrackerC2spd(const std::vector<uint8_t>& file) {
  std::vector<uint32_t> out;
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n && at + i < file.size(); ++i) v |= uint32_t{file[at + i]} << (8 * i);
    return v;
  };
  const uint32_t orders = le(32, 2), instruments = le(34, 2);
  for (uint32_t i = 0; i < instruments; ++i) {
    const size_t header = size_t{le(96 + orders + 2 * i, 2)} * 16;
    out.push_back(header + 0x24 <= file.size() ? le(header + 0x20, 4) : 0);
  }
  return out;
}

struct ContextDeleter {
  void operator()(char* c) const {
    if (xmp_get_player(c, XMP_PLAYER_STATE) == XMP_STATE_PLAYING) xmp_end_player(c);
    if (xmp_get_player(c, XMP_PLAYER_STATE) != XMP_STATE_UNLOADED) xmp_release_module(c);
    xmp_free_context(c);
  }
};

// One channel in one frame, as libxmp reports it.
struct Raw {
  uint32_t period = 0, position = 0;
  uint8_t instrument = 255, sample = 0, volume = 0, key = 0;
  uint8_t note = 0, fx[2] = {0, 0}, param[2] = {0, 0};
  uint8_t frame = 0;
};

// ProTracker's tremolo: the volume moves by sine * depth / 64 (the sine peaking at 255)
// on every tick but the row's first, the phase moving by `speed` 64ths of a cycle a tick.
struct Tremolo {
  int phase = 0, speed = 0, depth = 0;

  double Apply(double volume, uint8_t param, uint8_t frame) {
    if (param >> 4) speed = param >> 4;
    if (param & 0x0F) depth = param & 0x0F;
    if (frame == 0) return volume;
    const double sine = 255 * std::sin(2 * M_PI * phase / 64.0);
    phase = (phase + speed) & 63;
    return std::clamp(volume + sine * depth / 64 / 64, 0.0, 1.0);
  }
};

// The sample that `instrument` plays for the channel's note `key`; null for none.
const xmp_subinstrument* SubOf(const xmp_module& mod, int instrument, int key) {
  if (instrument < 0 || instrument >= mod.ins || key < 0 || key >= XMP_MAX_KEYS) return nullptr;
  const xmp_instrument& in = mod.xxi[instrument];
  const int sub = in.map[key].ins;
  return sub < in.nsm ? &in.sub[sub] : nullptr;
}

// The file formats whose own trackers play a detail otherwise than libxmp does.
enum class Layout { kOther, kXm, kIt, kS3m };

Layout LayoutOf(const std::vector<uint8_t>& file) {
  auto is = [&](size_t at, const char* magic) {
    const size_t n = std::strlen(magic);
    return file.size() >= at + n && std::equal(magic, magic + n, file.begin() + static_cast<ptrdiff_t>(at));
  };
  if (is(0, "Extended Module: ")) return Layout::kXm;
  if (is(0, "IMPM")) return Layout::kIt;
  if (is(44, "SCRM")) return Layout::kS3m;
  return Layout::kOther;
}

// The note whose equal-tempered period, for a sample of `tuning` semitones, lies nearest
// to libxmp's `period` (4096ths).
int NoteAt(uint32_t period, double tuning) {
  return static_cast<int>(std::lround(60 - 12 * std::log2(period / (428.0 * kPeriodScale)) - tuning));
}

bool Has(const Raw& r, int fx) { return r.fx[0] == fx || r.fx[1] == fx; }
uint8_t ParamOf(const Raw& r, int fx) { return r.fx[0] == fx ? r.param[0] : r.param[1]; }

bool IsVibrato(const Raw& r) { return Has(r, kFxVibrato) || Has(r, kFxVibratoVolumeSlide) || Has(r, kFxFineVibrato); }

std::string Trimmed(const char* text, size_t n) {
  std::string s(text, strnlen(text, n));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<float> SampleData(const xmp_sample& s) {
  std::vector<float> out;
  if (!s.data || s.len <= 0 || (s.flg & XMP_SAMPLE_SYNTH)) return out;
  out.resize(static_cast<size_t>(s.len));
  if (s.flg & XMP_SAMPLE_16BIT) {
    const auto* p = reinterpret_cast<const int16_t*>(s.data);
    for (size_t i = 0; i < out.size(); ++i) out[i] = p[i] / 32768.0f;
  } else {
    const auto* p = reinterpret_cast<const int8_t*>(s.data);
    for (size_t i = 0; i < out.size(); ++i) out[i] = p[i] / 128.0f;
  }
  return out;
}

// A MOD's header (31 samples and a tag at 1080), as far as libxmp's load leaves out
// what it said: the file's size it accounts for (the header, the patterns and every
// sample's bytes) and the samples whose loops lie past their ends.
struct ModHeader {
  size_t size = 0;  // 0: not laid out as such a MOD
  std::vector<std::string> loops;
};

ModHeader ModHeaderOf(const std::vector<uint8_t>& file, int patterns, int channels) {
  ModHeader h;
  if (file.size() < 1084) return h;
  for (size_t i = 1080; i < 1084; ++i)
    if (file[i] < 32 || file[i] > 126) return h;
  auto words = [&](size_t at) { return (size_t{file[at]} << 8 | file[at + 1]) * 2; };
  h.size = 1084 + size_t(patterns) * 64 * channels * 4;
  for (int i = 0; i < 31; ++i) {
    const size_t at = 20 + size_t(i) * 30, length = words(at + 22), start = words(at + 26), loop = words(at + 28);
    h.size += length;
    if (loop <= 2 || length == 0) continue;
    const std::string which = "sample " + std::to_string(i + 1) + ": its loop ";
    if (start >= length)
      h.loops.push_back(which + "starts at byte " + std::to_string(start) + ", past its " + std::to_string(length) +
                        " bytes; it plays once, without the loop");
    else if (start + loop > length)
      h.loops.push_back(which + "runs to byte " + std::to_string(start + loop) + ", past its " + std::to_string(length) +
                        " bytes; the loop ends with the sample");
  }
  return h;
}

// The clock that turns this module's periods into rates: the frames the samples moved
// against the periods they moved at, over ticks where nothing restarted or wrapped. The
// median of the per-tick ratios, taken for one of the two clocks libxmp uses when it
// lies near one.
double PeriodClock(const std::vector<std::vector<Raw>>& raw, const std::vector<double>& seconds,
                   const std::vector<TrackerSample>& samples) {
  std::vector<double> ratios;
  for (size_t t = 1; t < raw.size(); ++t) {
    for (size_t c = 0; c < raw[t].size(); ++c) {
      const Raw& a = raw[t - 1][c];
      const Raw& b = raw[t][c];
      if (a.instrument == 255 || b.instrument == 255 || a.sample != b.sample || a.period == 0 || b.note) continue;
      if (a.sample >= samples.size()) continue;
      const TrackerSample& s = samples[a.sample];
      const double step = seconds[t] - seconds[t - 1];
      const double most = 1.01 * kPcClock * kPeriodScale / a.period * step;  // the farthest either clock moves
      const uint32_t end = s.loopEnd ? s.loopEnd : static_cast<uint32_t>(s.data.size());
      const bool wrapsUnseen = s.loopEnd && s.loopEnd - s.loopStart < 2 * most;  // a wrap could land ahead
      if (b.position <= a.position || b.position >= end || wrapsUnseen) continue;
      ratios.push_back((b.position - a.position) * double(a.period) / (kPeriodScale * step));
    }
  }
  if (ratios.empty()) return kPcClock;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  const double k = ratios[ratios.size() / 2];
  for (double clock : {kPalClock, kPcClock})
    if (std::fabs(k / clock - 1) < 0.004) return clock;
  return k;
}

// Whether libxmp's reported volume already holds tremolo: some row that names tremolo,
// and nothing else, sees the volume change between its ticks.
bool TremoloInVolume(const std::vector<std::vector<Raw>>& raw) {
  for (size_t t = 1; t < raw.size(); ++t)
    for (size_t c = 0; c < raw[t].size(); ++c) {
      const Raw& a = raw[t - 1][c];
      const Raw& b = raw[t][c];
      const bool onlyTremolo = b.fx[0] == kFxTremolo && b.fx[1] == 0 && (b.param[0] & 0x0F) != 0;
      if (onlyTremolo && b.frame > 0 && a.frame + 1 == b.frame && a.volume != b.volume) return true;
    }
  return false;
}

}  // namespace

bool WalkTrackerSong(const std::vector<uint8_t>& file, TrackerSong& song, std::vector<std::string>& warnings,
                     std::string& error) {
  song = TrackerSong{};
  std::unique_ptr<char, ContextDeleter> context(xmp_create_context());
  xmp_context c = context.get();
  if (!c) {
    error = "libxmp cannot make a player";
    return false;
  }
  const int loaded = file.empty() ? -XMP_ERROR_FORMAT : xmp_load_module_from_memory(c, file.data(), static_cast<long>(file.size()));
  if (loaded != 0) {
    if (loaded == -XMP_ERROR_FORMAT)
      error = "not a module: libxmp knows no format of these " + std::to_string(file.size()) + " bytes";
    else if (loaded == -XMP_ERROR_DEPACK)
      error = "a packed module that libxmp cannot unpack";
    else
      error = "a damaged module: libxmp recognises its format but cannot load it";
    return false;
  }
  xmp_module_info info;
  xmp_get_module_info(c, &info);
  const xmp_module& mod = *info.mod;
  song.format = Trimmed(mod.type, sizeof mod.type);
  song.channels = mod.chn;
  const Layout layout = LayoutOf(file);
  for (int i = 0; i < mod.smp; ++i) {
    const xmp_sample& s = mod.xxs[i];
    TrackerSample out;
    out.name = Trimmed(s.name, sizeof s.name);
    out.data = SampleData(s);
    const uint32_t length = static_cast<uint32_t>(out.data.size());
    if ((s.flg & XMP_SAMPLE_LOOP) && s.lps >= 0 && static_cast<uint32_t>(s.lps) < length && s.lpe > s.lps) {
      out.loopStart = static_cast<uint32_t>(s.lps);
      out.loopEnd = std::min(static_cast<uint32_t>(s.lpe), length);
      out.pingPong = (s.flg & XMP_SAMPLE_LOOP_BIDIR) != 0;
      out.turnRepeats = layout == Layout::kXm ? 2 : layout == Layout::kIt ? 1 : 0;
    }
    song.samples.push_back(std::move(out));
  }
  const ModHeader header = ModHeaderOf(file, mod.pat, mod.chn);
  if (header.size > file.size())
    warnings.push_back("the file ends " + std::to_string(header.size - file.size()) +
                       " bytes before its last sample does; the missing sample bytes are silence");
  warnings.insert(warnings.end(), header.loops.begin(), header.loops.end());

  if (xmp_start_player(c, kWalkRate, XMP_FORMAT_MONO) != 0) {
    error = "libxmp cannot play the module";
    return false;
  }
  xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  std::vector<std::vector<Raw>> raw;
  std::vector<double> seconds{0};
  xmp_frame_info fi;
  const int channels = std::min({mod.chn, XMP_MAX_CHANNELS, kWalkedChannels});
  while (xmp_play_frame(c) == 0) {
    xmp_get_frame_info(c, &fi);
    if (fi.loop_count > 0) break;
    if (seconds.back() >= kMaxSongSeconds) {
      warnings.push_back("the song plays longer than " + std::to_string(int(kMaxSongSeconds / 60)) + " minutes; cut there");
      break;
    }
    std::vector<Raw> frame(channels);
    for (int ch = 0; ch < channels; ++ch) {
      const xmp_channel_info& ci = fi.channel_info[ch];
      Raw& r = frame[ch];
      r.period = ci.period;
      r.position = ci.position;
      r.instrument = ci.instrument;
      r.sample = ci.sample;
      r.key = ci.note;
      r.volume = ci.volume;
      r.note = ci.event.note;
      r.fx[0] = ci.event.fxt, r.fx[1] = ci.event.f2t;
      r.param[0] = ci.event.fxp, r.param[1] = ci.event.f2p;
      r.frame = static_cast<uint8_t>(fi.frame);
    }
    raw.push_back(std::move(frame));
    // A tick lasts 2.5 / BPM s; libxmp's frame time is that in whole microseconds, or
    // the time it plays when the format times its ticks otherwise.
    const double bpmTick = fi.bpm > 0 ? 2.5 / fi.bpm : 0;
    const double reported = fi.frame_time * 1e-6;
    seconds.push_back(seconds.back() + (std::fabs(reported - bpmTick) <= 1e-6 ? bpmTick : reported));
  }
  xmp_end_player(c);

  const double clock = PeriodClock(raw, seconds, song.samples);
  const bool tremoloIncluded = TremoloInVolume(raw);
  const double volumeBase = info.vol_base > 0 ? info.vol_base : 64;
  const std::vector<uint32_t> c2spd = layout == Layout::kS3m ? ScreamTrackerC2spd(file) : std::vector<uint32_t>{};

  song.tickStart = seconds;
  song.ticks.assign(raw.size(), std::vector<ChannelTick>(channels));
  std::vector<Tremolo> tremolos(channels);
  std::vector<uint8_t> vibratoSpeeds(channels);
  for (size_t t = 0; t < raw.size(); ++t) {
    for (int ch = 0; ch < channels; ++ch) {
      Tremolo& tremolo = tremolos[ch];
      uint8_t& vibratoSpeed = vibratoSpeeds[ch];
      const Raw& r = raw[t][ch];
      ChannelTick& out = song.ticks[t][ch];
      const bool known = r.instrument != 255 && r.period > 0 &&
                         r.sample < static_cast<int>(song.samples.size()) && !song.samples[r.sample].data.empty();
      if (!known) continue;
      const TrackerSample& s = song.samples[r.sample];
      if (!s.loopEnd && r.position >= s.data.size()) continue;  // a one-shot sample played out
      out.sample = static_cast<int16_t>(r.sample);
      out.position = r.position;
      double rate = clock * kPeriodScale / r.period;
      // The notes (and the notes a slide arrives at) at their own trackers' periods;
      // FastTracker 2 tunes in 16ths of a semitone.
      if (const xmp_subinstrument* sub = SubOf(mod, r.instrument, r.key)) {
        const int note = NoteAt(r.period, sub->xpo + sub->fin / 128.0);
        if (clock == kPalClock) rate *= ProTrackerRatio(note, sub->fin);
        else if (layout == Layout::kS3m && static_cast<size_t>(r.instrument) < c2spd.size() && c2spd[r.instrument] > 0)
          rate *= ScreamTrackerRate(note, c2spd[r.instrument]) /
                  (clock * std::exp2((note - 60) / 12.0 + (sub->xpo + sub->fin / 128.0) / 12) / 428);
        else if (layout == Layout::kXm) rate *= std::exp2((std::floor(sub->fin / 8.0) * 8 - sub->fin) / (128.0 * 12));
      }
      out.rate = static_cast<float>(rate);
      double volume = std::clamp(r.volume / volumeBase, 0.0, 1.0);

      // Restarted: newly sounding, another sample, or a position the last tick's
      // rate does not lead to (a loop's wrap taken into account).
      const ChannelTick* before = t > 0 && song.ticks[t - 1][ch].sample >= 0 ? &song.ticks[t - 1][ch] : nullptr;
      if (!before || before->sample != out.sample) {
        out.started = true;
      } else {
        const double expected = before->position + before->rate * (seconds[t] - seconds[t - 1]);
        const double tolerance = 2 + 0.02 * before->rate * (seconds[t] - seconds[t - 1]);
        const bool inLoop = s.loopEnd && expected >= s.loopStart;
        if (inLoop && s.pingPong) {
          // Back and forth in the loop: only a jump to before the loop is a restart.
          out.started = out.position < s.loopStart && before->position >= s.loopStart;
        } else {
          // Near the loop's end the wrap may or may not have come: either counts.
          const double loop = double(s.loopEnd - s.loopStart);
          double wrapped = expected;
          if (inLoop && expected >= s.loopEnd) wrapped = s.loopStart + std::fmod(expected - s.loopStart, loop);
          double nearest = std::fabs(out.position - wrapped);
          if (inLoop) nearest = std::min({nearest, std::fabs(out.position - (wrapped - loop)), std::fabs(out.position - (wrapped + loop))});
          out.started = nearest > tolerance;
        }
      }
      if (out.started) tremolo.phase = 0;
      if (!tremoloIncluded && Has(r, kFxTremolo)) volume = tremolo.Apply(volume, ParamOf(r, kFxTremolo), r.frame);
      out.volume = static_cast<float>(volume);
      if (IsVibrato(r)) {
        const int fx = Has(r, kFxVibrato) ? kFxVibrato : Has(r, kFxFineVibrato) ? kFxFineVibrato : 0;
        if (fx && (ParamOf(r, fx) >> 4)) vibratoSpeed = ParamOf(r, fx) >> 4;
        out.vibratoSpeed = vibratoSpeed ? vibratoSpeed : 1;
      }
    }
    std::vector<Raw>().swap(raw[t]);  // a long song's frames go as they are read
  }
  return true;
}

#else

bool WalkTrackerSong(const std::vector<uint8_t>&, TrackerSong& song, std::vector<std::string>&, std::string& error) {
  song = TrackerSong{};
  error = "this grotto-mkmusic was built without libxmp (Debian: libxmp-dev), which reads tracker modules";
  return false;
}

#endif

}  // namespace mkmusic
