// instruments.cpp -- the synthesis of every instrument: pad, plucked bass, bell, flute,
// choir, drums, drips, and the looping ambiences of the cave's sound sources.
//
// Time inside a sample is counted in bytes; a sample made for its home note is read at
// NoteByteRate(home) bytes a second there, so seconds and hertz below are converted
// with that rate. Sustained sounds loop over a whole number of cycles of every partial
// (and their filters run until they repeat exactly), so the loop point is seamless.
#include "tools/mkmusic/instruments.h"

#include <cmath>

#include "tools/mkmusic/synth.h"

namespace mkmusic {
namespace {

// A loop of about `seconds` that holds a whole number of fundamental cycles.
struct LoopPlan {
  size_t length;
  uint64_t cycles;
};
LoopPlan PlanLoop(double cycleBytes, double seconds, double rate) {
  uint64_t cycles = static_cast<uint64_t>(std::llround(seconds * rate / cycleBytes));
  return {static_cast<size_t>(std::llround(static_cast<double>(cycles) * cycleBytes)), cycles};
}

size_t Bytes(double seconds, double rate) { return static_cast<size_t>(std::llround(seconds * rate)); }

double Rms(const Signal& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

double SineShape(double t) { return std::sin(0.5 * kPi * t) * std::sin(0.5 * kPi * t); }

// --- pitched instruments ---

// Soft pad: three detuned band-limited saws and a quiet octave, through a resonant
// low-pass whose cutoff breathes twice per loop. The detune is a whole number of cycles
// per loop, so the chorus beating repeats with the loop.
Instrument MakePad(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home), cycle = CycleBytes(recipe);
  const LoopPlan plan = PlanLoop(cycle, 1.9, rate);
  const size_t length = plan.length;
  const SineCycle sine(length);
  Random random(0x70AD0001u);
  Signal raw(length, 0.0);
  struct Saw {
    int detune, harmonics;
    uint64_t multiple;
    double gain;
  };
  for (Saw saw : {Saw{-2, 24, 1, 1.0}, Saw{0, 24, 1, 0.9}, Saw{2, 24, 1, 1.0}, Saw{1, 10, 2, 0.25}}) {
    uint64_t cycles = plan.cycles * saw.multiple + static_cast<uint64_t>(static_cast<int64_t>(saw.detune));
    uint64_t offset = random.Next() % length;
    for (int k = 1; k <= saw.harmonics; ++k)
      for (size_t i = 0; i < length; ++i) raw[i] += saw.gain / k * sine(k * (cycles * i + offset));
  }
  Biquad filter;
  Signal loop = Periodic(raw, 3, [&](size_t i, double x) {
    double cutoff = 950.0 * (1.0 + 0.4 * std::sin(2 * kPi * 2.0 * static_cast<double>(i) / static_cast<double>(length)));
    filter.Retune(Biquad::LowPass(cutoff / rate, 1.1));
    return filter.Run(x);
  });
  return Looped(recipe.name, loop, Bytes(0.45, rate), SineShape);
}

// Plucked bass: a Karplus-Strong string. The shape of a string plucked a third of the way
// along, with a little soft noise, fills a delay line of one period; the loop averages
// neighbouring bytes (which darkens the tone as it rings) and an all-pass sets the
// fractional part of the period.
Instrument MakeBass(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home), period = CycleBytes(recipe);
  const size_t length = Bytes(2.4, rate);
  const size_t burst = static_cast<size_t>(std::lround(period));
  Random random(0xBA550001u);
  Signal excite(burst);
  OnePole soften(1400.0 / rate), soften2(1400.0 / rate);
  double mean = 0;
  for (size_t i = 0; i < burst; ++i) {
    double u = static_cast<double>(i) / static_cast<double>(burst), pluck = 0.33;
    double shape = u < pluck ? u / pluck : (1.0 - u) / (1.0 - pluck);
    excite[i] = shape + 0.8 * soften2.Run(soften.Run(random.Bipolar()));
    mean += excite[i];
  }
  for (double& v : excite) v -= mean / static_cast<double>(burst);

  // Loop delay: the whole bytes of the line, half a byte from the averaging, the rest from the all-pass.
  double delay = period - 0.5;
  size_t whole = static_cast<size_t>(std::floor(delay));
  double fraction = delay - static_cast<double>(whole);
  if (fraction < 0.2) whole -= 1, fraction += 1.0;
  const double allPass = (1 - fraction) / (1 + fraction);
  const double loss = std::pow(10.0, -3.0 * period / (2.6 * rate));  // 60 dB down in 2.6 s

  Signal y(length, 0.0);
  double lastIn = 0, lastOut = 0;
  for (size_t n = 0; n < length; ++n) {
    double a = n >= whole ? y[n - whole] : 0, b = n >= whole + 1 ? y[n - whole - 1] : 0;
    double average = 0.5 * (a + b);
    double tuned = allPass * average + lastIn - allPass * lastOut;
    lastIn = average, lastOut = tuned;
    y[n] = (n < burst ? excite[n] : 0.0) + loss * tuned;
  }
  OnePole body(1800.0 / rate);
  for (size_t n = 0; n < length; ++n) {
    double onset = std::min(1.0, static_cast<double>(n) / (0.002 * rate));
    y[n] = body.Run(y[n]) * onset;
  }
  return OneShot(recipe.name, y, Bytes(0.5, rate));
}

// Glass bell: additive partials in a bell's inharmonic ratios, each a close pair of
// sines that beat slowly, each with its own exponential decay; a short band of noise
// gives the strike.
Instrument MakeBell(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home), f0 = 1.0 / CycleBytes(recipe);  // cycles per byte
  const size_t length = Bytes(3.0, rate);
  struct Partial {
    double ratio, gain, decay;  // decay: seconds to fall 60 dB
  };
  const Partial partials[] = {{0.5, 0.20, 3.4}, {1.0, 1.00, 2.9},  {1.19, 0.22, 2.0}, {1.5, 0.14, 1.5}, {2.0, 0.42, 1.4},
                              {2.52, 0.16, 0.9}, {3.0, 0.12, 0.7}, {4.16, 0.09, 0.45}, {5.43, 0.05, 0.3}};
  Random random(0xBE110001u);
  Signal x(length, 0.0);
  for (const Partial& p : partials) {
    double phaseA = random.Unit() * 2 * kPi, phaseB = random.Unit() * 2 * kPi;
    double beat = 0.0007 * (0.6 + random.Unit());
    double fa = p.ratio * f0 * (1 - beat), fb = p.ratio * f0 * (1 + beat);
    double fall = std::log(1000.0) / (p.decay * rate);
    for (size_t i = 0; i < length; ++i) {
      double t = static_cast<double>(i);
      x[i] += p.gain * 0.5 * std::exp(-fall * t) * (std::sin(2 * kPi * fa * t + phaseA) + std::sin(2 * kPi * fb * t + phaseB));
    }
  }
  Biquad strike = Biquad::BandPass(3200.0 / rate, 1.5);
  for (size_t i = 0; i < length; ++i) {
    double t = static_cast<double>(i) / rate;
    double onset = std::min(1.0, t / 0.0015);
    x[i] = x[i] * onset + 0.5 * strike.Run(random.Bipolar()) * std::exp(-t / 0.006);
  }
  return OneShot(recipe.name, x, Bytes(0.3, rate));
}

// Breathy flute: a nearly pure tone with a few weak harmonics, breath noise around the
// fundamental and some air above, a slow swell of the breath, and a "chiff" of noise at
// the start of the note. Vibrato is left to the player's effect.
Instrument MakeFlute(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home), cycle = CycleBytes(recipe);
  const LoopPlan plan = PlanLoop(cycle, 1.4, rate);
  const size_t length = plan.length;
  const double across = static_cast<double>(length);
  Signal tone(length);
  for (size_t i = 0; i < length; ++i) {
    double theta = 2 * kPi * static_cast<double>(plan.cycles) * static_cast<double>(i) / across;
    double swell = 1.0 + 0.05 * std::sin(2 * kPi * 3.0 * static_cast<double>(i) / across);
    tone[i] = swell * (std::sin(theta) + 0.20 * std::sin(2 * theta + 0.4) + 0.06 * std::sin(3 * theta + 1.3) +
                       0.02 * std::sin(4 * theta + 2.0));
  }
  Random random(0xF1D70001u);
  Signal noise = Noise(length, random);
  Biquad near = Biquad::BandPass(1.0 / cycle, 5.0), air = Biquad::HighPass(3000.0 / rate, 0.7);
  Signal breath = Periodic(noise, 3, [&](size_t, double n) { return near.Run(n) + 0.35 * air.Run(n); });
  double mix = 0.12 * Rms(tone) / Rms(breath);
  Signal loop(length);
  for (size_t i = 0; i < length; ++i) {
    double swell = 1.0 + 0.3 * std::sin(2 * kPi * 5.0 * static_cast<double>(i) / across + 1.0);
    loop[i] = tone[i] + mix * swell * breath[i];
  }
  const size_t attack = Bytes(0.10, rate);
  Signal chiff(Bytes(0.06, rate));
  Biquad chiffBand = Biquad::BandPass(2.2 / cycle, 2.0);
  for (size_t i = 0; i < chiff.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    chiff[i] = 0.9 * chiffBand.Run(random.Bipolar()) * std::exp(-t / 0.012) * std::min(1.0, t / 0.002);
  }
  return Looped(recipe.name, loop, attack, [](double t) { return t * t * (3 - 2 * t); }, chiff);
}

// Cave choir: five singers a few cents apart, each a harmonic voice whose spectrum is
// shaped by the formants of a dark "oo-oh" vowel, each with a slow pitch wobble of its
// own (a whole number of wobbles per loop), and a little breath through the same formants.
Instrument MakeChoir(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home), cycle = CycleBytes(recipe);
  const double f0 = rate / cycle;  // Hz at the home note
  const LoopPlan plan = PlanLoop(cycle, 2.4, rate);
  const size_t length = plan.length;
  const double across = static_cast<double>(length);
  struct Formant {
    double hz, width, gain;
  };
  const Formant formants[] = {{380, 100, 1.0}, {780, 130, 0.5}, {2500, 220, 0.12}, {3200, 300, 0.05}};
  auto shape = [&](double hz) {
    double g = 0.03;
    for (const Formant& f : formants) g += f.gain / (1 + (hz - f.hz) * (hz - f.hz) / (f.width * f.width));
    return g;
  };
  const int harmonics = static_cast<int>(4200.0 / f0);
  Random random(0xC401B001u);
  Signal voice(length, 0.0);
  struct Singer {
    int detune, wobbles;
    double gain;
  };
  for (Singer s : {Singer{-3, 2, 0.8}, Singer{-1, 3, 1.0}, Singer{0, 4, 0.9}, Singer{1, 5, 1.0}, Singer{3, 3, 0.8}}) {
    double cycles = static_cast<double>(plan.cycles) + s.detune;
    double depth = (std::pow(2.0, 8.0 / 1200.0) - 1.0) * cycles / s.wobbles;  // about 8 cents of wobble
    double wobblePhase = random.Unit() * 2 * kPi;
    std::vector<double> cosPhase(harmonics + 1), sinPhase(harmonics + 1), gain(harmonics + 1);
    for (int k = 1; k <= harmonics; ++k) {
      double p = random.Unit() * 2 * kPi;
      cosPhase[k] = std::cos(p), sinPhase[k] = std::sin(p);
      gain[k] = s.gain * shape(k * f0) / k;
    }
    for (size_t i = 0; i < length; ++i) {
      double u = static_cast<double>(i) / across;
      double theta = 2 * kPi * cycles * u + depth * std::sin(2 * kPi * s.wobbles * u + wobblePhase);
      double c1 = std::cos(theta), s1 = std::sin(theta), ck = c1, sk = s1, sum = 0;
      for (int k = 1; k <= harmonics; ++k) {
        sum += gain[k] * (sk * cosPhase[k] + ck * sinPhase[k]);
        double next = sk * c1 + ck * s1;
        ck = ck * c1 - sk * s1, sk = next;
      }
      voice[i] += sum;
    }
  }
  Signal noise = Noise(length, random);
  Biquad low = Biquad::BandPass(500.0 / rate, 2.0), high = Biquad::BandPass(2500.0 / rate, 3.0);
  Signal breath = Periodic(noise, 3, [&](size_t, double n) { return low.Run(n) + 0.3 * high.Run(n); });
  double mix = 0.05 * Rms(voice) / Rms(breath);
  for (size_t i = 0; i < length; ++i) voice[i] += mix * breath[i];
  return Looped(recipe.name, voice, Bytes(1.0, rate), SineShape);
}

// --- percussion and effects (made for their home note) ---

// Soft kick: a sine swept down from about 140 Hz to 48 Hz, with a dull click.
Instrument MakeKick(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home);
  Signal x(Bytes(0.55, rate));
  Random random(0x4B1C0001u);
  OnePole click(2000.0 / rate);
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    phase += 2 * kPi * (48.0 + 92.0 * std::exp(-t / 0.04)) / rate;
    double body = std::sin(phase) * (1 - std::exp(-t / 0.002)) * std::exp(-t / 0.28);
    x[i] = body + 0.6 * click.Run(random.Bipolar()) * std::exp(-t / 0.004);
  }
  return OneShot(recipe.name, x, Bytes(0.1, rate));
}

// The six square waves of a metallic cymbal tone.
double Metal(double t) {
  double sum = 0;
  for (double hz : {410.6, 608.8, 739.2, 1045.4, 1080.0, 1600.0}) sum += std::sin(2 * kPi * hz * t) >= 0 ? 1.0 : -1.0;
  return sum / 6.0;
}

// Soft snare: two damped drum-head tones and a band of noise for the snares.
Instrument MakeSnare(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home);
  Signal x(Bytes(0.4, rate));
  Random random(0x5A4E0001u);
  Biquad high = Biquad::HighPass(1200.0 / rate, 0.7), low = Biquad::LowPass(7000.0 / rate, 0.7);
  for (size_t i = 0; i < x.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    double head = 0.5 * std::sin(2 * kPi * 190 * t) * std::exp(-t / 0.07) + 0.25 * std::sin(2 * kPi * 340 * t) * std::exp(-t / 0.05);
    double snares = 0.8 * low.Run(high.Run(random.Bipolar())) * std::exp(-t / 0.11);
    x[i] = (head + snares) * std::min(1.0, t / 0.001);
  }
  return OneShot(recipe.name, x, Bytes(0.08, rate));
}

// Hi-hat: high-passed noise with a little metallic tone; `decay` seconds sets closed or open.
Signal HatSound(double rate, double seconds, double decay, uint32_t seed) {
  Signal x(Bytes(seconds, rate));
  Random random(seed);
  Biquad h1 = Biquad::HighPass(6500.0 / rate, 0.7), h2 = Biquad::HighPass(6500.0 / rate, 0.7);
  Biquad ring = Biquad::HighPass(5000.0 / rate, 0.7);
  for (size_t i = 0; i < x.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    x[i] = (h2.Run(h1.Run(random.Bipolar())) + 0.35 * ring.Run(Metal(t))) * std::exp(-t / decay) * std::min(1.0, t / 0.0005);
  }
  return x;
}

Instrument MakeHat(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home);
  return OneShot(recipe.name, HatSound(rate, 0.12, 0.022, 0x4A700001u), Bytes(0.03, rate));
}

Instrument MakeOpenHat(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home);
  return OneShot(recipe.name, HatSound(rate, 0.5, 0.15, 0x4A700002u), Bytes(0.1, rate));
}

// One drop of water falling into a pool: a sine that rises quickly in pitch as the
// bubble under the surface rings, dying within a few hundredths of a second. Added into
// `x` from byte `at` (wrapping round when `wrap`), at `hz` and `gain`.
void AddDrop(Signal& x, size_t at, double hz, double gain, double rate, bool wrap) {
  const size_t length = Bytes(0.25, rate);
  double phase = 0;
  for (size_t j = 0; j < length; ++j) {
    size_t i = at + j;
    if (i >= x.size()) {
      if (!wrap) break;
      i %= x.size();
    }
    double t = static_cast<double>(j) / rate;
    phase += 2 * kPi * hz * (1.0 + 0.8 * (1.0 - std::exp(-t / 0.01))) / rate;
    x[i] += gain * std::sin(phase) * (1 - std::exp(-t / 0.0005)) * std::exp(-t / 0.03);
  }
}

// A single drip in the cave, with its echoing tail.
Instrument MakeDrip(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home);
  Signal dry(Bytes(1.8, rate), 0.0);
  AddDrop(dry, Bytes(0.004, rate), 1100.0, 1.0, rate, false);
  Reverb room(rate, 1.3, 0.35);
  Signal x(dry.size());
  for (size_t i = 0; i < dry.size(); ++i) x[i] = dry[i] + 0.55 * room.Run(dry[i]);
  return OneShot(recipe.name, x, Bytes(0.4, rate));
}

// --- the sound sources' loops, made for the notes their sources play ---

// Water dripping into a pool: drops at uneven times in a four-second loop; the echo of
// the last drops rings on into the loop's start.
Instrument MakeDrips(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home);
  Signal dry(Bytes(4.2, rate), 0.0);
  Random random(0xD41B0001u);
  for (double at : {0.12, 0.93, 1.41, 2.27, 2.71, 3.08, 3.62})
    AddDrop(dry, Bytes(at, rate), random.Range(750.0, 1500.0), random.Range(0.35, 1.0), rate, true);
  Reverb room(rate, 1.4, 0.35);
  Signal loop = Periodic(dry, 3, [&](size_t, double d) { return d + 0.6 * room.Run(d); });
  return Looped(recipe.name, loop, 1, [](double) { return 1.0; });
}

// A trickling stream: a dense scatter of tiny bubbles over a low gurgle.
Instrument MakeStream(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home);
  const size_t length = Bytes(3.2, rate);
  Random random(0x57BE0001u);
  Signal dry(length, 0.0);
  for (int b = 0; b < 110; ++b) {
    size_t at = random.Next() % length;
    double hz = random.Range(500.0, 1700.0), decay = random.Range(0.006, 0.02), gain = random.Range(0.15, 0.6);
    double phase = 0;
    for (size_t j = 0; j < Bytes(6 * decay, rate); ++j) {
      double t = static_cast<double>(j) / rate;
      phase += 2 * kPi * hz * (1.0 + 0.4 * t / decay / 6) / rate;
      dry[(at + j) % length] += gain * std::sin(phase) * std::exp(-t / decay) * std::min(1.0, t / 0.0005);
    }
  }
  Signal noise = Noise(length, random);
  Biquad gurgle = Biquad::BandPass(350.0 / rate, 1.5);
  Reverb room(rate, 0.6, 0.3);
  Signal loop = Periodic(dry, 3, [&](size_t i, double d) {
    double u = static_cast<double>(i) / static_cast<double>(length);
    double swell = 0.6 + 0.4 * std::sin(2 * kPi * 5 * u) * std::sin(2 * kPi * 3 * u + 0.7);
    double x = d + 1.2 * swell * gurgle.Run(noise[i]);
    return x + 0.3 * room.Run(x);
  });
  return Looped(recipe.name, loop, 1, [](double) { return 1.0; });
}

// Cave wind: noise through two resonances that sweep slowly, over a low hum.
Instrument MakeWind(const InstrumentRecipe& recipe) {
  const double rate = NoteByteRate(recipe.home);
  const size_t length = Bytes(6.0, rate);
  const double across = static_cast<double>(length);
  Random random(0x3141D001u);
  Signal noise = Noise(length, random);
  Biquad low, high;
  OnePole soft(1200.0 / rate);
  const double hum1 = std::round(55.0 * across / rate), hum2 = std::round(82.5 * across / rate);
  Signal loop = Periodic(noise, 3, [&](size_t i, double n) {
    double u = static_cast<double>(i) / across;
    low.Retune(Biquad::BandPass(260.0 * std::pow(2.0, 0.7 * std::sin(2 * kPi * u)) / rate, 3.0));
    high.Retune(Biquad::BandPass(700.0 * std::pow(2.0, 0.5 * std::sin(2 * kPi * 2 * u + 1.0)) / rate, 5.0));
    double gust = 0.7 + 0.3 * std::sin(2 * kPi * u + 2.0);
    double hum = 0.08 * std::sin(2 * kPi * hum1 * u) + 0.04 * std::sin(2 * kPi * hum2 * u);
    return soft.Run(gust * (low.Run(n) + 0.4 * high.Run(n))) + hum;
  });
  return Looped(recipe.name, loop, 1, [](double) { return 1.0; });
}

// Slots 64..66 are the sound sources' sounds, played at notes 41, 33 and 21.
const std::vector<InstrumentRecipe> kRecipes = {
    {0, "pad", "soft pad", true, 24, 36, MakePad},
    {1, "bass", "plucked bass", true, 0, 38, MakeBass},
    {2, "bell", "glass bell", true, 36, 41, MakeBell},
    {3, "flute", "breath flute", true, 36, 41, MakeFlute},
    {4, "choir", "cave choir", true, 12, 36, MakeChoir},
    {5, "kick", "soft kick", false, 0, 41, MakeKick},
    {6, "snare", "soft snare", false, 0, 41, MakeSnare},
    {7, "hat", "closed hat", false, 0, 41, MakeHat},
    {8, "ohat", "open hat", false, 0, 41, MakeOpenHat},
    {9, "drip", "drip", false, 0, 41, MakeDrip},
    {64, "drips", "dripping pool", false, 0, 41, MakeDrips},
    {65, "stream", "trickling stream", false, 0, 33, MakeStream},
    {66, "wind", "cave wind", false, 0, 21, MakeWind},
};

}  // namespace

const std::vector<InstrumentRecipe>& InstrumentRecipes() { return kRecipes; }

const InstrumentRecipe* FindInstrument(std::string_view key) {
  for (const InstrumentRecipe& s : kRecipes)
    if (key == s.key) return &s;
  return nullptr;
}

double CycleBytes(const InstrumentRecipe& recipe) { return NoteByteRate(recipe.home) / KeyHz(recipe.home + recipe.transpose); }

Instrument Synthesize(const InstrumentRecipe& recipe) { return recipe.make(recipe); }

}  // namespace mkmusic
