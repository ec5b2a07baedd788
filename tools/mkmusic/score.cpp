// score.cpp -- parses the score notation into one pass of note events and lays the
// passes out as the module's tracks.
#include "tools/mkmusic/score.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace mkmusic {
namespace {

// A note as the score names it, before it meets an instrument.
struct Pitch {
  enum Kind { kNone, kKey, kHome, kRaw } kind = kNone;
  int value = 0;
};

struct Token {
  int row = 0;  // within its phrase
  Pitch pitch;
  const InstrumentRecipe* instrument = nullptr;  // set by '=NAME'
  int volume = -1;                             // -1: the track's volume
  uint8_t effect = 0;
  int param1 = 0, param2 = 0;
  bool glide = false;  // '&': slide to the pitch from the note that sounds, over param2 blocks
};

struct Phrase {
  std::string body;
  int line = 0;
  bool parsed = false;
  std::vector<Token> tokens;
  int rows = 0;
};

struct Part {
  std::string track;
  std::vector<std::string> refs;
  int line = 0;
};

struct SectionText {
  int bars = 0;
  std::vector<Part> parts;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool Run(Score& score, std::string& error);

 private:
  bool Statement(const std::vector<std::string>& words, const std::string& rest, int line, Score& score);
  bool ParsePhrase(const std::string& name, Phrase& p, int bar);
  bool ParseToken(std::string_view text, Token& t, int& rows);
  bool Place(const Score& score, const ScoreTrack& track, const std::string& sectionName, int sectionRow,
             const Part& part, int rows, std::vector<Event>& events);
  bool Fail(const std::string& message) {
    error_ = message;
    return false;
  }

  std::string_view text_;
  std::string error_;
  std::map<std::string, Phrase> phrases_;
  std::map<std::string, SectionText> sections_;
  std::vector<std::string> formNames_;
  std::string lastPhrase_, currentSection_;
  std::map<int, int> sounding_;  // per track: MIDI key of the note that sounds, -1 if not a named note
};

constexpr int kGlideBlocks = 2;  // a glide's length when its token gives none

// Note letters and their pitch classes, semitones above C.
constexpr std::string_view kNoteLetters = "CDEFGAB";
constexpr int kPitchClasses[] = {0, 2, 4, 5, 7, 9, 11};

std::optional<int> Number(std::string_view s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Scales a volume by the score's gain; false if it leaves 0..63.
bool Gain(const Score& score, int& volume) {
  volume = static_cast<int>(std::lround(volume * score.gainPercent / 100.0));
  return volume <= kMaxVolume;
}

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

bool Reader::Run(Score& score, std::string& error) {
  score = Score{};
  std::istringstream in{std::string(text_)};
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    // A comment starts with '#' at the start of a word ("C#4" is a note).
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
        raw.resize(i);
        break;
      }
    }
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0][0] == '|') {
      if (lastPhrase_.empty()) {
        error = At(line) + "a bar line continues no phrase";
        return false;
      }
      phrases_[lastPhrase_].body += " " + raw;
      continue;
    }
    lastPhrase_.clear();
    size_t restAt = raw.find(w[0]) + w[0].size();
    if (!Statement(w, raw.substr(restAt), line, score)) {
      error = At(line) + error_;
      return false;
    }
  }
  if (score.speed < 1 || score.speed > 255) return error = "the score sets no speed 1..255", false;
  if (score.bar < 1) return error = "the score sets no bar length", false;
  if (score.passes < 1) return error = "passes must be at least 1", false;
  if (formNames_.empty()) return error = "the score has no form", false;

  // Lay out one pass.
  int row = 0;
  for (const std::string& name : formNames_) {
    auto s = sections_.find(name);
    if (s == sections_.end()) return error = "the form names an unknown section '" + name + "'", false;
    int rows = s->second.bars * score.bar;
    for (const Part& part : s->second.parts) {
      const ScoreTrack* track = nullptr;
      for (const ScoreTrack& t : score.tracks)
        if (t.name == part.track) track = &t;
      if (!track) return error = At(part.line) + "unknown track '" + part.track + "'", false;
      if (track->echoOf >= 0) return error = At(part.line) + "track '" + part.track + "' is an echo and plays no phrases", false;
      if (!Place(score, *track, name, row, part, rows, score.pass[track->number])) {
        error = At(part.line) + error_;
        return false;
      }
    }
    score.form.push_back({name, row, rows});
    row += rows;
  }
  score.passRows = row;
  return true;
}

bool Reader::Statement(const std::vector<std::string>& w, const std::string& rest, int line, Score& score) {
  const std::string& key = w[0];
  auto number = [&](size_t i, int lo, int hi, int& out) {
    std::optional<int> v = i < w.size() ? Number(w[i]) : std::nullopt;
    if (!v || *v < lo || *v > hi)
      return Fail("'" + key + "' wants a whole number " + std::to_string(lo) + ".." + std::to_string(hi) + " as word " +
                  std::to_string(i + 1));
    out = *v;
    return true;
  };
  auto count = [&](size_t n) { return w.size() == n ? true : Fail("'" + key + "' wants " + std::to_string(n - 1) + " values"); };
  auto trackName = [&](const std::string& name, int number) {
    for (const ScoreTrack& t : score.tracks) {
      if (t.name == name) return Fail("track name '" + name + "' is taken");
      if (t.number == number) return Fail("track " + std::to_string(number) + " is defined twice");
    }
    return true;
  };
  static const std::vector<std::string> keywords = {"speed", "bar", "passes", "gain", "track", "echo", "phrase", "section", "form"};
  if (!currentSection_.empty() && std::find(keywords.begin(), keywords.end(), key) == keywords.end()) {
    sections_[currentSection_].parts.push_back({key, std::vector<std::string>(w.begin() + 1, w.end()), line});
    for (const Part& p : sections_[currentSection_].parts)
      if (&p != &sections_[currentSection_].parts.back() && p.track == key)
        return Fail("track '" + key + "' plays twice in section '" + currentSection_ + "'");
    return true;
  }
  if (key == "speed") return count(2) && number(1, 1, 255, score.speed);
  if (key == "bar") return count(2) && number(1, 1, 256, score.bar);
  if (key == "passes") return count(2) && number(1, 1, 65535, score.passes);
  if (key == "gain") {
    std::optional<int> percent;
    if (w.size() == 2 && w[1].size() >= 2 && w[1].back() == '%') percent = Number(std::string_view(w[1]).substr(0, w[1].size() - 1));
    if (!percent || *percent < 1 || *percent > 400) return Fail("'gain' wants a percentage 1%..400%");
    score.gainPercent = *percent;
    return true;
  }
  if (key == "track") {
    ScoreTrack t;
    if (!count(5) || !number(1, 0, kTracks - 1, t.number) || !number(4, 0, kMaxVolume, t.volume)) return false;
    t.name = w[2];
    t.instrument = FindInstrument(w[3]);
    if (!t.instrument) return Fail("unknown instrument '" + w[3] + "'");
    if (!trackName(t.name, t.number)) return false;
    score.tracks.push_back(t);
    return true;
  }
  if (key == "echo") {
    ScoreTrack t;
    if (!count(6) || !number(1, 0, kTracks - 1, t.number) || !number(4, 1, 65535, t.echoRows)) return false;
    t.name = w[2];
    if (w[5].size() < 2 || w[5].back() != '%') return Fail("the echo's volume is a percentage such as 40%");
    std::optional<int> percent = Number(std::string_view(w[5]).substr(0, w[5].size() - 1));
    if (!percent || *percent < 1 || *percent > 100) return Fail("the echo's volume is 1%..100%");
    t.echoPercent = *percent;
    for (const ScoreTrack& s : score.tracks)
      if (s.name == w[3] && s.echoOf < 0) t.echoOf = s.number, t.instrument = nullptr;
    if (t.echoOf < 0) return Fail("the echo's source '" + w[3] + "' is not a track defined before it");
    if (!trackName(t.name, t.number)) return false;
    score.tracks.push_back(t);
    return true;
  }
  if (key == "phrase") {
    if (w.size() < 2) return Fail("a phrase wants a name");
    if (phrases_.count(w[1]) || w[1] == "-") return Fail("phrase '" + w[1] + "' is defined twice");
    Phrase p;
    p.body = rest.substr(rest.find(w[1]) + w[1].size());
    p.line = line;
    phrases_[w[1]] = p;
    lastPhrase_ = w[1];
    currentSection_.clear();
    return true;
  }
  if (key == "section") {
    SectionText s;
    if (!count(3) || !number(2, 1, 4096, s.bars)) return false;
    if (sections_.count(w[1])) return Fail("section '" + w[1] + "' is defined twice");
    sections_[w[1]] = s;
    currentSection_ = w[1];
    return true;
  }
  if (key == "form") {
    if (!formNames_.empty()) return Fail("the form is given twice");
    formNames_.assign(w.begin() + 1, w.end());
    currentSection_.clear();
    return true;
  }
  return Fail("unknown statement '" + key + "'");
}

bool Reader::ParseToken(std::string_view s, Token& t, int& rows) {
  size_t at = 0;
  auto digits = [&](int& out) {
    size_t from = at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    std::optional<int> v = Number(s.substr(from, at - from));
    if (!v) return false;
    out = *v;
    return true;
  };
  auto pair = [&](int& a, int& b) {
    if (!digits(a) || at >= s.size() || s[at] != ':') return false;
    ++at;
    return digits(b);
  };
  // The note whose letter kNoteLetters[letter] is at s[at]: the letter, an accidental, the octave.
  auto noteName = [&](size_t letter) {
    int pitchClass = kPitchClasses[letter];
    ++at;
    if (at < s.size() && (s[at] == '#' || s[at] == 'b')) pitchClass += s[at++] == '#' ? 1 : -1;
    if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return Fail("a note wants its octave");
    t.pitch = {Pitch::kKey, 12 * (s[at++] - '0' + 1) + pitchClass};
    return true;
  };
  rows = 1;
  if (s[0] == '.') {
    at = 1;
  } else if (s[0] == '&') {
    size_t l = s.size() > 1 ? kNoteLetters.find(s[1]) : std::string_view::npos;
    if (l == std::string_view::npos) return Fail("a glide is &NOTE or &NOTE:BLOCKS");
    at = 1;
    if (!noteName(l)) return false;
    t.glide = true;
    t.effect = kPitchSlide;
    t.param2 = kGlideBlocks;
    if (at < s.size() && s[at] == ':') {
      ++at;
      if (!digits(t.param2) || t.param2 < 1 || t.param2 > 255) return Fail("a glide takes 1..255 blocks");
    }
  } else {
    if (size_t l = kNoteLetters.find(s[0]); l != std::string_view::npos) {
      if (!noteName(l)) return false;
    } else if (s[0] == 'x') {
      t.pitch = {Pitch::kHome, 0};
      at = 1;
    } else if (s[0] == 'n') {
      at = 1;
      t.pitch.kind = Pitch::kRaw;
      if (!digits(t.pitch.value)) return Fail("'n' wants a note number");
    }
    if (at < s.size() && s[at] == '=') {
      size_t from = ++at;
      while (at < s.size() && std::islower(static_cast<unsigned char>(s[at]))) ++at;
      t.instrument = FindInstrument(s.substr(from, at - from));
      if (!t.instrument) return Fail("unknown instrument '" + std::string(s.substr(from, at - from)) + "'");
      if (t.pitch.kind == Pitch::kNone) return Fail("an instrument wants a note");
    }
    if (at < s.size() && s[at] == '@') {
      ++at;
      if (!digits(t.volume) || t.volume > kMaxVolume) return Fail("a volume is 0..63");
      if (t.pitch.kind == Pitch::kNone) return Fail("a volume wants a note");
    }
    if (at < s.size() && std::string_view(">^~%").find(s[at]) != std::string_view::npos) {
      char kind = s[at++];
      if (kind == '>') {
        t.effect = kVolumeSlide;
        if (!pair(t.param1, t.param2) || t.param1 > kMaxVolume) return Fail("a volume slide is >LEVEL:BLOCKS, level 0..63");
      } else if (kind == '^') {
        t.effect = kPitchSlide;
        int sign = at < s.size() && s[at] == '-' ? -1 : 1;
        if (at >= s.size() || (s[at] != '-' && s[at] != '+')) return Fail("a pitch slide is ^+S:B or ^-S:B");
        ++at;
        if (!pair(t.param1, t.param2) || t.param1 > 127) return Fail("a pitch slide is ^+S:B or ^-S:B, S up to 127");
        t.param1 *= sign;
      } else {
        t.effect = kind == '~' ? kVibrato : kFineVibrato;
        if (!pair(t.param1, t.param2)) return Fail("a vibrato is ~DEPTH:SPEED or %DEPTH:SPEED");
        if (t.param1 > (kind == '~' ? 255 : 127)) return Fail("vibrato depth out of range");
      }
      if (t.param2 > 255) return Fail("an effect's second value is 0..255");
      if ((t.effect == kVolumeSlide || t.effect == kPitchSlide) && t.param2 == 0) return Fail("a slide over 0 blocks does nothing");
    }
    if (t.pitch.kind == Pitch::kNone && t.effect == 0) return Fail("'" + std::string(s) + "' is neither a note nor an effect");
  }
  if (at < s.size() && s[at] == '/') {
    ++at;
    if (!digits(rows) || rows < 1) return Fail("a length is /ROWS, at least 1");
  }
  if (at != s.size()) return Fail("cannot read '" + std::string(s.substr(at)) + "'");
  return true;
}

bool Reader::ParsePhrase(const std::string& name, Phrase& p, int bar) {
  if (p.parsed) return true;
  std::istringstream words(p.body);
  int row = 0;
  for (std::string word; words >> word;) {
    if (word == "|") {
      if (row % bar) return Fail("phrase '" + name + "': bar line after row " + std::to_string(row) + ", not on a bar");
      continue;
    }
    Token t;
    int rows = 1;
    if (!ParseToken(word, t, rows)) return Fail("phrase '" + name + "', token '" + word + "': " + error_);
    t.row = row;
    if (t.pitch.kind != Pitch::kNone || t.effect) p.tokens.push_back(t);
    row += rows;
  }
  if (row == 0 || row % bar) return Fail("phrase '" + name + "' lasts " + std::to_string(row) + " rows, not whole bars");
  p.rows = row;
  p.parsed = true;
  return true;
}

bool Reader::Place(const Score& score, const ScoreTrack& track, const std::string& sectionName, int sectionRow,
                   const Part& part, int rows, std::vector<Event>& events) {
  int row = 0;
  for (const std::string& ref : part.refs) {
    std::string name = ref;
    int times = 1;
    if (size_t star = ref.find('*'); star != std::string::npos) {
      std::optional<int> n = Number(std::string_view(ref).substr(star + 1));
      if (!n || *n < 1) return Fail("'" + ref + "': a repeat is NAME*N");
      name = ref.substr(0, star), times = *n;
    }
    if (name == "-") {
      row += score.bar * times;
      continue;
    }
    auto found = phrases_.find(name);
    if (found == phrases_.end()) return Fail("unknown phrase '" + name + "'");
    Phrase& p = found->second;
    if (!ParsePhrase(name, p, score.bar)) return false;
    for (int n = 0; n < times; ++n, row += p.rows) {
      for (const Token& t : p.tokens) {
        const InstrumentRecipe& in = t.instrument ? *t.instrument : *track.instrument;
        Event e;
        int note = 0;
        auto sounding = sounding_.find(track.number);
        if (t.glide) {
          if (sounding == sounding_.end() || sounding->second < 0)
            return Fail("phrase '" + name + "': a glide wants a named note sounding before it");
          int semitones = t.pitch.value - sounding->second;
          if (semitones == 0) return Fail("phrase '" + name + "': a glide to the note that sounds");
          sounding->second = t.pitch.value;
          events.push_back(Event{static_cast<uint16_t>(sectionRow + row + t.row), 0, 0, static_cast<uint8_t>(in.number),
                                 kPitchSlide, static_cast<uint8_t>(semitones & 0xFF), static_cast<uint8_t>(t.param2)});
          continue;
        }
        if (t.pitch.kind != Pitch::kNone) sounding_[track.number] = t.pitch.kind == Pitch::kKey ? t.pitch.value : -1;
        if (t.effect == kPitchSlide && sounding_.count(track.number) && sounding_[track.number] >= 0)
          sounding_[track.number] += t.param1;
        switch (t.pitch.kind) {
          case Pitch::kNone: break;
          case Pitch::kHome: note = in.home; break;
          case Pitch::kRaw: note = t.pitch.value; break;
          case Pitch::kKey:
            if (!in.pitched) return Fail("phrase '" + name + "': instrument '" + in.key + "' is not pitched; use x or nNN");
            note = t.pitch.value - in.transpose;
            break;
        }
        if (t.pitch.kind != Pitch::kNone && (note < 1 || note >= kNotes))
          return Fail("phrase '" + name + "' on '" + in.key + "': note number " + std::to_string(note) + " is outside 1..79");
        e.note = static_cast<uint8_t>(note);
        int volume = note ? (t.volume >= 0 ? t.volume : track.volume) : 0;
        int param1 = t.param1;
        if (!Gain(score, volume) || (t.effect == kVolumeSlide && !Gain(score, param1)))
          return Fail("phrase '" + name + "': a volume of " + std::to_string(t.effect == kVolumeSlide ? t.param1 : volume) +
                      " at " + std::to_string(score.gainPercent) + "% is above 63");
        e.volume = static_cast<uint8_t>(volume);
        e.instrument = static_cast<uint8_t>(in.number);
        e.effect = t.effect;
        e.param1 = static_cast<uint8_t>(param1 & 0xFF);
        e.param2 = static_cast<uint8_t>(t.param2);
        if (sectionRow + row + t.row > 0xFFFF) return Fail("the form is longer than 65536 rows");
        e.row = static_cast<uint16_t>(sectionRow + row + t.row);
        events.push_back(e);
      }
    }
  }
  if (row != rows)
    return Fail("track '" + track.name + "' fills " + std::to_string(row) + " rows of section '" + sectionName + "', which has " +
                std::to_string(rows));
  return true;
}

}  // namespace

bool ParseScore(std::string_view text, Score& score, std::string& error) { return Reader(text).Run(score, error); }

bool ArrangeTracks(const Score& score, std::array<std::vector<Event>, kTracks>& tracks, std::string& error) {
  for (auto& t : tracks) t.clear();
  const long lastRow = 0xFFFF;
  auto rowOf = [&](long row, std::string& why) {
    if (row > lastRow) {
      why = "the music runs past row 65535; play fewer passes";
      return false;
    }
    return true;
  };
  tracks[0].push_back(Event{0, 0, 0, 0, kSetSpeed, static_cast<uint8_t>(score.speed), 0});
  for (const ScoreTrack& t : score.tracks) {
    if (t.echoOf >= 0) continue;
    for (int p = 0; p < score.passes; ++p) {
      for (Event e : score.pass[t.number]) {
        long row = 1L + static_cast<long>(p) * score.passRows + e.row;
        if (!rowOf(row, error)) return false;
        e.row = static_cast<uint16_t>(row);
        tracks[t.number].push_back(e);
      }
    }
  }
  for (const ScoreTrack& t : score.tracks) {
    if (t.echoOf < 0) continue;
    for (Event e : tracks[t.echoOf]) {
      if (e.effect == kSetSpeed) continue;
      long row = long{e.row} + t.echoRows;
      if (!rowOf(row, error)) return false;
      e.row = static_cast<uint16_t>(row);
      auto scale = [&](uint8_t v) { return static_cast<uint8_t>(std::lround(v * t.echoPercent / 100.0)); };
      if (e.note) e.volume = scale(e.volume);
      if (e.effect == kVolumeSlide) e.param1 = scale(e.param1);
      tracks[t.number].push_back(e);
    }
  }
  // Each pitch slide must start from a sounding note, stay inside the note table, and end
  // before the next one starts (a slide is measured from the note it started on).
  for (const ScoreTrack& t : score.tracks) {
    int note = 0;
    long slideEnds = -1;  // block at which the running slide has surely ended
    for (const Event& e : tracks[t.number]) {
      if (e.note) note = e.note, slideEnds = -1;
      if (e.effect == kPitchSlide || e.effect == kVolumeSlide || e.effect == kVibrato || e.effect == kFineVibrato) {
        if (!note) {
          error = "track '" + t.name + "' has an effect at row " + std::to_string(e.row) + " before any note";
          return false;
        }
      }
      if (e.effect != kPitchSlide) continue;
      long block = long{e.row} * score.speed;
      if (block < slideEnds) {
        error = "track '" + t.name + "': the pitch slide at row " + std::to_string(e.row) + " starts before the previous one ends";
        return false;
      }
      int target = note + static_cast<int8_t>(e.param1);
      if (target < 1 || target >= kNotes) {
        error = "track '" + t.name + "': the pitch slide at row " + std::to_string(e.row) + " leaves the note table";
        return false;
      }
      note = target;
      slideEnds = block + e.param2 + 1;
    }
  }
  return true;
}

}  // namespace mkmusic
